#pragma once
// The exceptions the layers throw, and the one routine that turns any exception
// into the text of a log line. Every layer throws EMException or a class derived
// from it; see the README's section on errors for where they become results.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

struct TMExceptionTopic {
    int Code = 0;
    std::string Title;
    std::string Description;
};

class EMException : public std::runtime_error {
public:
    EMException(int code, const std::string& title, const std::string& description = {});
    explicit EMException(std::vector<TMExceptionTopic> topics);

    const std::vector<TMExceptionTopic>& Topics() const noexcept { return topics_; }
    void AddTopic(TMExceptionTopic topic);

private:
    std::vector<TMExceptionTopic> topics_;
};

// A failure told in one line of text with no code: its text is that line alone,
// not a topic block. Thrown where a layer has always reported such lines (the FTP
// client, the window's calls into the system).
class EMTextException : public EMException {
public:
    explicit EMTextException(const std::string& text);
};

// "[" code "] " title CR LF description CR LF for each topic of an EMException,
// the line of an EMTextException, the message of any other exception,
// "Nieznany wyjątek" for none.
std::string ExceptionText(const std::exception* error);

// The same for the exception being handled; call it inside a catch block.
std::string CurrentExceptionText();

// CurrentExceptionText on one line: each CR LF becomes a blank, none at the end;
// for stderr and message lines that must not break.
std::string CurrentExceptionLine();

// prefix + ": " + text, or the text alone when the prefix is empty.
std::string ExceptionLine(const std::string& prefix, const std::string& text);
