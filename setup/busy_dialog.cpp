/*
 * Runs the work on a std::thread while the calling thread spins the modal dialog's event loop.
 * When the work ends, the helper queues Finish onto the dialog's thread, and that closes the
 * dialog. The caller then joins the helper and raises any exception it captured. The finished_
 * flag is the only way past reject and closeEvent.
 */
#include "setup/busy_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <exception>
#include <thread>

namespace {

class TBusyDialog : public QDialog {
public:
    TBusyDialog(QWidget* window, const QString& text) : QDialog(window) {
        setObjectName(QStringLiteral("BusyDialog"));
        setWindowTitle(QApplication::applicationName());
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
        setModal(true);
        auto* rows = new QVBoxLayout(this);
        rows->addWidget(new QLabel(text, this));
        auto* bar = new QProgressBar(this);
        // A range of 0..0 makes the bar a moving busy indicator, not a percentage.
        bar->setRange(0, 0);
        rows->addWidget(bar);
    }

    void Finish() {
        finished_ = true;
        done(QDialog::Accepted);
    }

    void reject() override {
        if (finished_) {
            QDialog::reject();
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!finished_) {
            event->ignore();
        }
    }

private:
    bool finished_ = false;
};

}  // namespace

void RunWhileBusy(QWidget* window, const std::string& text, const std::function<void()>& work) {
    TBusyDialog dialog(window, QString::fromStdString(text));
    std::exception_ptr error;
    struct TBusyCursor {
        TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    } busyCursor;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // With a queued call, Finish runs on the dialog's own thread. The dialog outlives this
        // call because exec returns only after Finish.
        QMetaObject::invokeMethod(
            &dialog, [&dialog] { dialog.Finish(); }, Qt::QueuedConnection);
    });
    dialog.exec();
    // The join comes before `error` is read; only after the join is the worker's write to it
    // complete and visible.
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
}
