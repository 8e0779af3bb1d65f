/*
 * Checks how exceptions become text: an EMException lists each topic as "[code] title" followed by
 * its description, every line ending in CRLF, while other kinds give what() or a fixed text.
 */
#include <gtest/gtest.h>

#include "platform/exceptions.h"

TEST(ExceptionText, FollowsTheKindOfException) {
    EMException twoTopics({{12, "Błąd bazy", "Brak tabeli"}, {3, "Drugi", "Opis"}});
    EXPECT_EQ(ExceptionText(&twoTopics), "[12] Błąd bazy\r\nBrak tabeli\r\n[3] Drugi\r\nOpis\r\n");
    std::runtime_error plain("zwykły");
    EXPECT_EQ(ExceptionText(&plain), "zwykły");
    // A null pointer gives the fixed text for an unknown exception.
    EXPECT_EQ(ExceptionText(nullptr), "Nieznany wyjątek");
    EXPECT_EQ(ExceptionLine("Kontekst", "tekst"), "Kontekst: tekst");
    // An empty context leaves the text without the prefix and the colon.
    EXPECT_EQ(ExceptionLine("", "tekst"), "tekst");
}

TEST(ExceptionText, InsideCatchBlocks) {
    try {
        throw EMException(5, "Tytuł", "Opis");
    } catch (...) {
        EXPECT_EQ(CurrentExceptionText(), "[5] Tytuł\r\nOpis\r\n");
    }
    try {
        // A thrown int is no std::exception, so only the fixed text is left.
        throw 42;
    } catch (...) {
        EXPECT_EQ(CurrentExceptionText(), "Nieznany wyjątek");
    }
}

TEST(ExceptionText, OneLineFailureKeepsItsText) {
    try {
        // EMTextException carries one line with no code or title, and all three readers give it
        // back unchanged.
        throw EMTextException("Nieprawidłowy port serwera: 0");
    } catch (const EMException& error) {
        EXPECT_EQ(CurrentExceptionText(), "Nieprawidłowy port serwera: 0");
        EXPECT_EQ(CurrentExceptionLine(), "Nieprawidłowy port serwera: 0");
        EXPECT_STREQ(error.what(), "Nieprawidłowy port serwera: 0");
    }
}
