#include "RecordedLine.h"

#include <cstdint>
#include <optional>

namespace recording {
namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value after " key=" up to the next space; nothing when the line has no such field.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        const std::size_t end = at + key.size();
        if (at > 0 && text[at - 1] == ' ' && end < text.size() && text[end] == '=') {
            const std::string_view value = text.substr(end + 1);
            return value.substr(0, value.find(' '));
        }
    }
    return std::nullopt;
}

// "0x" and eight hex digits.
bool parseAddress(std::optional<std::string_view> text, std::uint32_t& value) {
    return text && text->size() == 10 && text->substr(0, 2) == "0x" &&
           parseNumber(text->substr(2), value, 16);
}

// The function and the result of a call's return line.
bool readFunctionAndResult(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    std::string_view result = shape.rest.substr(shape.rest.find(" -> ") + 4);
    result = result.substr(0, result.find(' '));
    if (!parseNumber(result, call.result)) {
        return false;
    }
    call.function = std::string(shape.function);
    call.line = lineNumber;
    return true;
}

}  // namespace

bool isFunctionName(std::string_view name) {
    if (name.size() <= 4 || name.substr(0, 4) != "CAM_") {
        return false;
    }
    for (const char c : name.substr(4)) {
        if (!isLetter(c)) {
            return false;
        }
    }
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool printable(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

std::string shownLine(std::string_view line) {
    constexpr std::size_t kLongest = 120;
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : line) {
        if (shown.size() >= kLongest) {
            shown += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != '\\') {
            shown.push_back(c);
        } else {
            shown += "\\x";
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0xF]);
        }
    }
    return shown;
}

LineShape shapeOf(std::string_view text) {
    LineShape shape;
    if (text.substr(0, 10) == "recorder: ") {
        shape.kind = LineShape::recorderLine;
        return shape;
    }
    if (text.substr(0, 17) == "thread exception ") {
        shape.kind = LineShape::threadException;
        shape.rest = text.substr(6);  // " exception code=..."
        return shape;
    }
    const std::size_t space = text.find(' ');
    const std::string_view name = text.substr(0, space);
    if (!isFunctionName(name) || space == std::string_view::npos) {
        return shape;
    }
    shape.function = name;
    shape.rest = text.substr(space);
    if (shape.rest == " begin") {
        shape.kind = LineShape::begin;
    } else if (shape.rest.substr(0, 11) == " exception ") {
        shape.kind = LineShape::exception;
    } else if (shape.rest.find(" -> ") != std::string_view::npos) {
        shape.kind = LineShape::returned;
    }
    return shape;
}

bool readException(std::string_view rest, RecordedException& exception) {
    const std::optional<std::string_view> code = field(rest, "code");
    if (!code || code->size() != 8 || !parseNumber(*code, exception.code, 16) ||
        !parseAddress(field(rest, "at"), exception.codeAddress)) {
        return false;
    }
    if (const std::optional<std::string_view> buffer = field(rest, "buffer")) {
        if (!parseAddress(buffer, exception.buffer)) {
            return false;
        }
        exception.hasBuffer = true;
    }
    const std::optional<std::string_view> access = field(rest, "access");
    if (!access) {
        return !field(rest, "address");
    }
    exception.hasAccess = true;
    if (*access == "read") {
        exception.access = 0;
    } else if (*access == "write") {
        exception.access = 1;
    } else if (*access == "execute") {
        exception.access = 8;
    } else {
        return false;
    }
    return parseAddress(field(rest, "address"), exception.address);
}

bool readReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    if (!readFunctionAndResult(shape, lineNumber, call)) {
        return false;
    }
    const std::string_view after = shape.rest.substr(shape.rest.find(" -> "));
    if (const std::optional<std::string_view> took = field(after, "took")) {
        if (took->size() < 3 || took->substr(took->size() - 2) != "ms" ||
            !parseNumber(took->substr(0, took->size() - 2), call.milliseconds)) {
            return false;
        }
    }
    if (shape.function == "CAM_DumpFrame") {
        const std::optional<std::string_view> dump = field(after, "dump");
        if (!dump) {
            call.dump = DumpKept::unsaid;
        } else if (*dump == "(not") {
            call.dump = DumpKept::notSaved;
        } else if (dump->substr(0, 5) == "dump-" && dump->size() > 9 &&
                   dump->substr(dump->size() - 4) == ".bin") {
            call.dump = DumpKept::saved;
            call.dumpName = std::string(*dump);
        } else {
            return false;
        }
    }
    return true;
}

bool readCutReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    if (shape.kind != LineShape::returned || !readFunctionAndResult(shape, lineNumber, call)) {
        return false;
    }
    call.milliseconds = 0;
    call.dump = shape.function == "CAM_DumpFrame" ? DumpKept::unsaid : DumpKept::notADump;
    call.dumpName.clear();
    return true;
}

}  // namespace recording
