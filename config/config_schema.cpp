/*
 * Looks keys up in the compile-time schema table and works out the text an up/down editor shows
 * after an arrow or after typing, from a row's TEditorLimits. A compile-time check also holds each
 * secret key to a schema row of type Password.
 */
#include "config/config_schema.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text_tools.h"

namespace {

// Evaluated at compile time, so a secret key without a Password row fails the build.
constexpr bool AllSecretKeysArePasswords() {
    return std::ranges::all_of(kSecretKeys, [](std::string_view key) {
        return std::ranges::any_of(kConfigSchema, [key](const TKeySchema& row) {
            return row.Name == key && row.Type == TKeyType::Password;
        });
    });
}
static_assert(AllSecretKeysArePasswords());

}  // namespace

const TKeySchema* FindKeySchema(std::string_view name) {
    const auto row = std::ranges::find(kConfigSchema, name, &TKeySchema::Name);
    return row == kConfigSchema.end() ? nullptr : &*row;
}

const TKeySchema& KeySchema(std::string_view name) {
    if (const TKeySchema* row = FindKeySchema(name)) {
        return *row;
    }
    throw std::logic_error("no configuration key " + std::string(name));
}

// Example with limits 1, 0..999: text "x" reads as 1 and down gives "0"; "5000" down gives "4999",
// while up leaves "5000".
std::string EditorAfterArrow(const TEditorLimits& limits, const std::string& text, bool up) {
    int value = 0;
    if (!ParseWholeNumber(text, value)) {
        value = limits.NotNumber;
    }
    if (!up && value > limits.ArrowMin) {
        --value;
    } else if (up && value < limits.ArrowMax) {
        ++value;
    }
    return value == 0 && limits.ZeroShownEmpty ? std::string() : std::to_string(value);
}

std::string EditorAfterTyping(const TEditorLimits& limits, const std::string& text) {
    int value = 0;
    if (!ParseWholeNumber(text, value)) {
        return text;
    }
    return std::to_string(std::clamp(value, limits.TypedMin, limits.TypedMax));
}
