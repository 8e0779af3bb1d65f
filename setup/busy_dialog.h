#pragma once
// Runs a long piece of work on a helper thread while a modal "please wait"
// dialog keeps the window painted and takes no input. The work cannot be
// cancelled: the dialog ignores Esc and the close box until it is done.

#include <functional>
#include <string>

class QWidget;

// Returns when the work has ended; an exception of the work is raised here again.
void RunWhileBusy(QWidget* window, const std::string& text, const std::function<void()>& work);
