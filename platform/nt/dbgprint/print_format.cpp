#include "print_format.h"

#include <algorithm>
#include <cstring>

namespace ntsim::dbgprint {
namespace {

static_assert(sizeof(long) == 8 && sizeof(long long) == 8 && sizeof(size_t) == 8 &&
              sizeof(ptrdiff_t) == 8 && sizeof(intmax_t) == 8);

// Wider fields than this are rare enough to be formatted at once.
constexpr int kMaxField = 4096;

int ReadNumber(const char *&at)
{
    int number = 0;
    while (*at >= '0' && *at <= '9') {
        number = number * 10 + (*at - '0');
        if (number > kMaxField)
            return kMaxField + 1;
        ++at;
    }
    return number;
}

// Reads one conversion after its '%'. False for anything that cannot be formatted later.
bool ReadConversion(const char *&at, Conversion &conversion)
{
    for (;; ++at) {
        if (*at == '-')
            conversion.leftAlign = true;
        else if (*at == '+')
            conversion.plusSign = true;
        else if (*at == ' ')
            conversion.spaceSign = true;
        else if (*at == '#')
            conversion.alternate = true;
        else if (*at == '0')
            conversion.zeroPad = true;
        else
            break;
    }
    conversion.width = ReadNumber(at);
    if (*at == '.') {
        ++at;
        conversion.precision = ReadNumber(at);
    }
    if (conversion.width > kMaxField || conversion.precision > kMaxField)
        return false;
    switch (*at) {
    case 'h':
        ++at;
        conversion.length = Conversion::Length::Short;
        if (*at == 'h') {
            ++at;
            conversion.length = Conversion::Length::Char;
        }
        break;
    case 'l':
        ++at;
        if (*at == 'l')
            ++at;
        conversion.length = Conversion::Length::Wide;
        break;
    case 'j':
    case 'z':
    case 't':
        ++at;
        conversion.length = Conversion::Length::Wide;
        break;
    default:
        break;
    }
    if (*at == '\0' || strchr("diouxX", *at) == nullptr)
        return false;
    conversion.type = *at++;
    return true;
}

} // namespace

std::unique_ptr<DebugFormat> ParseDebugFormat(const char *text)
{
    auto format = std::make_unique<DebugFormat>();
    format->text = text;
    DebugFormat::Piece piece;
    for (const char *at = text; *at != '\0';) {
        if (*at != '%') {
            piece.text += *at++;
            continue;
        }
        ++at;
        if (*at == '%') {
            piece.text += *at++;
            continue;
        }
        if (format->argumentCount == kMaxDeferredArguments || !ReadConversion(at, piece.conversion))
            return format;
        piece.converts = true;
        format->kinds[format->argumentCount++] =
            piece.conversion.length == Conversion::Length::Wide ? ArgumentKind::Wide : ArgumentKind::Int;
        format->pieces.push_back(std::move(piece));
        piece = {};
    }
    if (!piece.text.empty())
        format->pieces.push_back(std::move(piece));
    format->deferred = true;
    return format;
}

namespace {

void AppendDigits(std::string &out, uint64_t magnitude, const Conversion &conversion, bool negative)
{
    const unsigned base = conversion.type == 'o' ? 8 : (conversion.type == 'x' || conversion.type == 'X') ? 16 : 10;
    const char *digitsOf = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    char *first = digits + sizeof digits;
    for (uint64_t rest = magnitude; rest != 0; rest /= base)
        *--first = digitsOf[rest % base];
    const int count = static_cast<int>(digits + sizeof digits - first);
    // A precision is the least number of digits; zero digits of zero at precision 0.
    int zeros = std::max((conversion.precision < 0 ? 1 : conversion.precision) - count, 0);
    if (conversion.type == 'o' && conversion.alternate && zeros == 0 && (count == 0 || *first != '0'))
        zeros = 1;

    char lead[2];
    size_t leadLength = 0;
    if (conversion.type == 'd' || conversion.type == 'i') {
        if (negative || conversion.plusSign || conversion.spaceSign)
            lead[leadLength++] = negative ? '-' : conversion.plusSign ? '+' : ' ';
    } else if (conversion.alternate && magnitude != 0 && conversion.type != 'o' && conversion.type != 'u') {
        lead[leadLength++] = '0';
        lead[leadLength++] = conversion.type;
    }

    const int length = static_cast<int>(leadLength) + zeros + count;
    const size_t padding = static_cast<size_t>(std::max(conversion.width - length, 0));
    if (conversion.leftAlign) {
        out.append(lead, leadLength).append(static_cast<size_t>(zeros), '0').append(first, static_cast<size_t>(count));
        out.append(padding, ' ');
    } else if (conversion.zeroPad && conversion.precision < 0) {
        // Zero padding goes between the sign or prefix and the digits.
        out.append(lead, leadLength).append(static_cast<size_t>(zeros) + padding, '0');
        out.append(first, static_cast<size_t>(count));
    } else {
        out.append(padding, ' ').append(lead, leadLength).append(static_cast<size_t>(zeros), '0');
        out.append(first, static_cast<size_t>(count));
    }
}

void AppendConversion(std::string &out, const Conversion &conversion, uint64_t raw)
{
    using Length = Conversion::Length;
    if (conversion.type == 'd' || conversion.type == 'i') {
        int64_t value = conversion.length == Length::Char    ? static_cast<signed char>(raw)
                        : conversion.length == Length::Short ? static_cast<short>(raw)
                        : conversion.length == Length::Int   ? static_cast<int>(static_cast<uint32_t>(raw))
                                                             : static_cast<int64_t>(raw);
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        AppendDigits(out, magnitude, conversion, value < 0);
        return;
    }
    uint64_t value = conversion.length == Length::Char    ? static_cast<unsigned char>(raw)
                     : conversion.length == Length::Short ? static_cast<unsigned short>(raw)
                     : conversion.length == Length::Int   ? static_cast<uint32_t>(raw)
                                                          : raw;
    AppendDigits(out, value, conversion, false);
}

} // namespace

void AppendFormatted(std::string &out, const DebugFormat &format, const uint64_t *arguments)
{
    int argument = 0;
    for (const DebugFormat::Piece &piece : format.pieces) {
        out += piece.text;
        if (piece.converts)
            AppendConversion(out, piece.conversion, arguments[argument++]);
    }
}

} // namespace ntsim::dbgprint
