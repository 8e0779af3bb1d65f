// Rows fetched one block ahead, on a thread of their own.

#include "database/database_odbc.h"
#include "platform/exceptions.h"

TBlockReader::TBlockReader(TMCustomDataSet::Cursor& cursor) : cursor_(cursor) {
    const std::size_t rows = cursor.rowsPerBlock;
    for (Block* block : {&bound_, &ready_}) {
        for (const auto& column : cursor.columns) {
            block->cells.emplace_back(column->width * rows, 0);
            block->indicators.emplace_back(rows, SQL_NULL_DATA);
        }
    }
    rowStatus_.assign(rows, SQL_ROW_SUCCESS);
    std::vector<std::vector<char>*> cells;
    std::vector<std::vector<SQLLEN>*> indicators;
    for (std::size_t i = 0; i < cursor.columns.size(); ++i) {
        cells.push_back(&bound_.cells[i]);
        indicators.push_back(&bound_.indicators[i]);
    }
    cursor.Bind(std::move(cells), std::move(indicators), &fetched_, rowStatus_.data());
    thread_ = std::thread(&TBlockReader::Run, this);
}

TBlockReader::~TBlockReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TBlockReader::Take(Block& into) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hasReady_; });
    std::swap(into, ready_);
    hasReady_ = false;
    lock.unlock();
    changed_.notify_all();
}

void TBlockReader::Run() noexcept {
    for (;;) {
        FetchInto(bound_);
        const bool last = bound_.end || bound_.failure;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !hasReady_ || stop_; });
        if (stop_) {
            return;
        }
        // The bound buffers stay where the driver writes; the ready block takes a copy (into
        // the buffers of a block read before, or new ones).
        ready_.cells.resize(bound_.cells.size());
        ready_.indicators.resize(bound_.indicators.size());
        for (std::size_t i = 0; i < bound_.cells.size(); ++i) {
            ready_.cells[i].assign(bound_.cells[i].begin(), bound_.cells[i].end());
            ready_.indicators[i].assign(bound_.indicators[i].begin(), bound_.indicators[i].end());
        }
        ready_.fetched = bound_.fetched;
        ready_.end = bound_.end;
        ready_.failure = std::move(bound_.failure);
        ready_.failureRow = bound_.failureRow;
        ready_.longValues.swap(bound_.longValues);
        hasReady_ = true;
        lock.unlock();
        changed_.notify_all();
        if (last) {
            return;
        }
    }
}

void TBlockReader::FetchInto(Block& block) {
    block.fetched = 0;
    block.end = false;
    block.failure = nullptr;
    block.failureRow = 0;
    block.longValues.clear();
    SQLHSTMT handle = cursor_.statement.get();
    std::size_t row = 0;
    try {
        fetched_ = 0;
        const SQLRETURN rc = SQLFetch(handle);
        if (rc == SQL_NO_DATA || (odbc::Succeeded(rc) && fetched_ == 0)) {
            block.end = true;
            return;
        }
        odbc::Check(rc, SQL_HANDLE_STMT, handle, "Nie udało się odczytać wiersza wyniku");
        block.fetched = fetched_;
        for (; row < fetched_; ++row) {
            if (rowStatus_[row] == SQL_ROW_ERROR) {
                odbc::Fail(SQL_HANDLE_STMT, handle, "Nie udało się odczytać wiersza wyniku");
            }
            bool positioned = false;
            for (std::size_t i = 0; i < cursor_.columns.size(); ++i) {
                const TMField::Column& column = *cursor_.columns[i];
                if (!column.TruncatedAt(block.indicators[i], row)) {
                    continue;
                }
                if (!positioned) {
                    cursor_.PositionOn(row, column);
                    positioned = true;
                }
                block.longValues.push_back(
                    {row, i, cursor_.ReadLongValue(static_cast<SQLUSMALLINT>(i + 1), column)});
            }
        }
    } catch (...) {
        block.failure = std::current_exception();
        block.failureRow = row;
    }
}
