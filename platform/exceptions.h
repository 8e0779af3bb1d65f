#pragma once
// The back-office exception with topics, and the one routine that turns any
// exception into the text of a log line.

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

// "[" code "] " title CR LF description CR LF for each topic of an EMException,
// the message of any other exception, "Nieznany wyjątek" for none.
std::string ExceptionText(const std::exception* error);

// The same for the exception being handled; call it inside a catch block.
std::string CurrentExceptionText();

// CurrentExceptionText on one line: each CR LF becomes a blank, none at the end;
// for stderr and message lines that must not break.
std::string CurrentExceptionLine();

// prefix + ": " + text, or the text alone when the prefix is empty.
std::string ExceptionLine(const std::string& prefix, const std::string& text);
