/*
 * Builds exceptions from a list of topics, with what() giving the first topic's title, and turns
 * any exception into log text, either as a block or on one line.
 */
#include "platform/exceptions.h"

namespace {

std::string FirstTitle(const std::vector<TMExceptionTopic>& topics) {
    // No topics gives an empty what() text.
    return topics.empty() ? std::string() : topics.front().Title;
}

}  // namespace

EMException::EMException(int code, const std::string& title, const std::string& description)
    : EMException(std::vector<TMExceptionTopic>{{code, title, description}}) {}

EMException::EMException(std::vector<TMExceptionTopic> topics)
    : std::runtime_error(FirstTitle(topics)), topics_(std::move(topics)) {}

// Code 0 with an empty description; what() is the text itself.
EMTextException::EMTextException(const std::string& text) : EMException(0, text) {}

void EMException::AddTopic(TMExceptionTopic topic) {
    // Later topics do not change what(), which stays the first title.
    topics_.push_back(std::move(topic));
}

std::string ExceptionText(const std::exception* error) {
    if (error == nullptr) {
        return "Nieznany wyjątek";
    }
    // This is tested before EMException because the class derives from it and would otherwise
    // print as a topic block.
    if (dynamic_cast<const EMTextException*>(error) != nullptr) {
        return error->what();
    }
    if (const auto* withTopics = dynamic_cast<const EMException*>(error)) {
        std::string text;
        for (const auto& topic : withTopics->Topics()) {
            text += "[" + std::to_string(topic.Code) + "] " + topic.Title + "\r\n" +
                    topic.Description + "\r\n";
        }
        return text;
    }
    return error->what();
}

std::string CurrentExceptionText() {
    try {
        // Rethrows the exception being handled so it can be classified; with none active, throw;
        // calls std::terminate.
        throw;
    } catch (const std::exception& error) {
        return ExceptionText(&error);
    } catch (...) {
        return ExceptionText(nullptr);
    }
}

std::string CurrentExceptionLine() {
    std::string text = CurrentExceptionText();
    // The search resumes at pos, because the single blank left there cannot start another CR LF. A
    // final CR LF leaves a trailing blank that the loop below removes.
    for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos)) {
        text.replace(pos, 2, " ");
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string ExceptionLine(const std::string& prefix, const std::string& text) {
    return prefix.empty() ? text : prefix + ": " + text;
}
