// Rows fetched ahead, on a thread of their own.

#include <algorithm>
#include <cstring>

#include "database/database_odbc.h"
#include "platform/exceptions.h"

// Binds one array of rowsPerBlock cells per column, each indicator starting as SQL_NULL_DATA, and
// starts the fetching thread only at the end, because Run uses the bound buffers and
// rowsPerHandOver_ from its first step.
TBlockReader::TBlockReader(TMCustomDataSet::Cursor& cursor) : cursor_(cursor) {
    const std::size_t rows = cursor.rowsPerBlock;
    std::size_t rowBytes = 0;
    for (const auto& column : cursor.columns) {
        // rowBytes counts each column's cell plus its SQLLEN indicator; a hand-over then holds
        // kBlockBytes / rowBytes rows, kept between 1 and kMaxRowsPerBlock and never fewer than
        // rowsPerBlock, so Fill always has room for at least one fetch.
        rowBytes += column->width + sizeof(SQLLEN);
        bound_.cells.emplace_back(column->width * rows, 0);
        bound_.indicators.emplace_back(rows, SQL_NULL_DATA);
    }
    // A hand-over is a lock and a wake-up: worth it for many rows, not for one.
    rowsPerHandOver_ = std::max(
        rows, std::clamp<std::size_t>(odbc::kBlockBytes / rowBytes, 1, odbc::kMaxRowsPerBlock));
    rowStatus_.assign(rows, SQL_ROW_SUCCESS);
    std::vector<std::vector<char>*> cells;
    std::vector<std::vector<SQLLEN>*> indicators;
    for (std::size_t i = 0; i < cursor.columns.size(); ++i) {
        cells.push_back(&bound_.cells[i]);
        indicators.push_back(&bound_.indicators[i]);
    }
    // The driver writes each fetch's rows into bound_, the row count into fetched_ and one status
    // per row into rowStatus_, so none of these vectors is resized after this call.
    cursor.Bind(std::move(cells), std::move(indicators), &fetched_, rowStatus_.data());
    thread_ = std::thread(&TBlockReader::Run, this);
}

// Fill does not look at stop_, so the join waits for a fetch in progress to return; Run sees stop_
// at its next wait and drops the block it filled.
TBlockReader::~TBlockReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// The swap hands the caller's previous block back as ready_, and Run's next swap turns it into
// filling_, so the buffers of three blocks are reused instead of reallocated. Run hands over
// nothing after a block with end or failure set.
void TBlockReader::Take(Block& into) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hasReady_; });
    std::swap(into, ready_);
    hasReady_ = false;
    lock.unlock();
    changed_.notify_all();
}

// Filling runs outside the lock, so the next block is fetched while the caller works on the one it
// took; `last` is read before the swap, which moves the previous ready_ into filling_.
void TBlockReader::Run() noexcept {
    for (;;) {
        Fill(filling_);
        const bool last = filling_.end || filling_.failure;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !hasReady_ || stop_; });
        if (stop_) {
            return;
        }
        std::swap(ready_, filling_);
        hasReady_ = true;
        lock.unlock();
        changed_.notify_all();
        if (last) {
            return;
        }
    }
}

void TBlockReader::Fill(Block& block) {
    const auto& columns = cursor_.columns;
    block.fetched = 0;
    block.end = false;
    block.failure = nullptr;
    block.longValues.clear();
    try {
        block.cells.resize(columns.size());
        block.indicators.resize(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Sized for rowsPerHandOver_ rows; a failed allocation becomes block.failure, so it
            // reaches Take's caller and not this noexcept thread.
            block.cells[i].resize(columns[i]->width * rowsPerHandOver_);
            block.indicators[i].resize(rowsPerHandOver_);
        }
    } catch (...) {
        // No room for the rows: the reader's end, raised where they would have come.
        block.failure = std::current_exception();
        return;
    }
    SQLHSTMT handle = cursor_.statement.get();
    // Fetches only while a whole fetch still fits: with 100 rows per fetch and 250 per hand-over
    // it fetches at 0 and 100, then stops at 200 because 300 exceeds 250. A fetch may bring fewer
    // rows than that.
    while (block.fetched + cursor_.rowsPerBlock <= rowsPerHandOver_) {
        std::size_t row = 0;
        try {
            // The driver sets fetched_ on each fetch; resetting it means a fetch that reports
            // nothing reads as the end.
            fetched_ = 0;
            SQLRETURN rc;
            {
                odbc::TWaitScope wait(*cursor_.connection, handle, cursor_.awaited,
                                      cursor_.connection->limits.Statement);
                rc = SQLFetch(handle);
                if (rc != SQL_NO_DATA) {
                    wait.Check(rc, SQL_HANDLE_STMT, handle,
                               "Nie udało się odczytać wiersza wyniku");
                }
            }
            // end keeps the rows that earlier fetches already appended to this block.
            if (rc == SQL_NO_DATA || fetched_ == 0) {
                block.end = true;
                return;
            }
            for (; row < fetched_; ++row) {
                // On a failed row the catch still appends the `row` rows before it, then records
                // the failure.
                if (rowStatus_[row] == SQL_ROW_ERROR) {
                    odbc::Fail(SQL_HANDLE_STMT, handle, "Nie udało się odczytać wiersza wyniku");
                }
                bool positioned = false;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const TMField::Column& column = *columns[i];
                    // Only a value the driver cut short is read again whole; the cursor is
                    // positioned once per row, before its first such column. The value is stored
                    // under its block-wide row and zero-based column, while ReadLongValue takes
                    // the one-based column number.
                    if (!column.TruncatedAt(bound_.indicators[i], row)) {
                        continue;
                    }
                    if (!positioned) {
                        cursor_.PositionOn(row, column);
                        positioned = true;
                    }
                    block.longValues.push_back(
                        {block.fetched + row, i,
                         cursor_.ReadLongValue(static_cast<SQLUSMALLINT>(i + 1), column)});
                }
            }
            // Copied before the next fetch overwrites the bound arrays.
            Append(block, row);
        } catch (...) {
            Append(block, row);
            block.failure = std::current_exception();
            return;
        }
    }
}

// Rows land after the block's existing ones: with a width of 8 and 200 rows already fetched,
// column i's new bytes start at offset 1600.
void TBlockReader::Append(Block& block, std::size_t rows) {
    for (std::size_t i = 0; i < bound_.cells.size(); ++i) {
        const std::size_t width = cursor_.columns[i]->width;
        std::memcpy(block.cells[i].data() + block.fetched * width, bound_.cells[i].data(),
                    rows * width);
        std::memcpy(block.indicators[i].data() + block.fetched, bound_.indicators[i].data(),
                    rows * sizeof(SQLLEN));
    }
    block.fetched += rows;
}
