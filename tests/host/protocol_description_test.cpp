// docs/host-protocol.md's tables say what the protocol's description says: every message with its
// type, name, senders and the sizes of its body, each range of types, the message and request
// headers and the request area's layout. A message added to one and not the other, or a field
// that one gives another size, fails here.
#include "wire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace wire = ntsim::host::wire;

std::string Document()
{
    std::ifstream in(HOST_PROTOCOL_DOC);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where `word` stands in `text` as a word of its own, or npos.
size_t FindWord(const std::string &text, const std::string &word, size_t from = 0)
{
    for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !IsWordCharacter(text[at - 1]);
        const bool after = at + word.size() == text.size() || !IsWordCharacter(text[at + word.size()]);
        if (before && after)
            return at;
    }
    return std::string::npos;
}

// The number that starts `text` at `at`, or nothing.
std::optional<unsigned long> NumberAt(const std::string &text, size_t at, int base = 10)
{
    size_t end = at;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
           (base == 16 || std::isdigit(static_cast<unsigned char>(text[end]))))
        ++end;
    if (end == at)
        return std::nullopt;
    return std::stoul(text.substr(at, end - at), nullptr, base);
}

// The bytes of the fields that `text` names with their types: "`count` u32, `lost` u32" is 8.
uint32_t FieldBytes(const std::string &text)
{
    uint32_t bytes = 0;
    for (size_t open = text.find('`'); open != std::string::npos;) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos)
            break;
        size_t at = close + 1;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (at > close + 1 && at < text.size() && (text[at] == 'u' || text[at] == 'i')) {
            const auto bits = NumberAt(text, at + 1);
            const size_t after = at + 1 + (bits ? std::to_string(*bits).size() : 0);
            if (bits && (*bits == 8 || *bits == 16 || *bits == 32 || *bits == 64) &&
                (after == text.size() || !IsWordCharacter(text[after])))
                bytes += static_cast<uint32_t>(*bits / 8);
        }
        open = text.find('`', close + 1);
    }
    return bytes;
}

uint8_t Senders(const std::string &text)
{
    uint8_t from = 0;
    std::istringstream words(text);
    for (std::string name; std::getline(words, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        from |= name == "peer" ? wire::kPeer : name == "host" ? wire::kHost : name == "program" ? wire::kProgram : 0;
        EXPECT_TRUE(name == "peer" || name == "host" || name == "program") << "a sender " << name;
    }
    return from;
}

// A message as a row of the document gives it.
struct Row {
    std::string name;
    uint8_t from = 0;
    uint32_t fixedSize = 0;
    bool more = false;
    uint32_t recordSize = 0; // 0: the row names no size of its records
};

// The body column: the fields before "then" are the fixed part; whatever follows "then" (or a
// body of no fields at all, a text) is more.
Row RowOf(const std::string &name, const std::string &from, const std::string &body)
{
    Row row{name, Senders(from)};
    if (body.rfind("empty", 0) == 0)
        return row;
    const size_t then = FindWord(body, "then");
    const std::string fixed = body.substr(0, then);
    const std::string rest = then == std::string::npos ? "" : body.substr(then);
    row.fixedSize = FieldBytes(fixed);
    row.more = then != std::string::npos || row.fixedSize == 0;
    const std::string records = "records of ";
    if (size_t at = rest.find(records); at != std::string::npos)
        if (auto size = NumberAt(rest, at + records.size()))
            row.recordSize = static_cast<uint32_t>(*size);
    return row;
}

// The columns of a table's row, "| a | b |" as {"a", "b"}; none for a line that is no row.
std::vector<std::string> Columns(const std::string &line)
{
    if (line.size() < 4 || line.rfind("| ", 0) != 0 || line.compare(line.size() - 2, 2, " |") != 0)
        return {};
    std::vector<std::string> columns;
    const std::string inner = line.substr(2, line.size() - 4);
    for (size_t at = 0;;) {
        const size_t bar = inner.find(" | ", at);
        columns.push_back(inner.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            return columns;
        at = bar + 3;
    }
}

// A column that is a type in backticks, "`0x0201`" or "`0x02xx`": its digits, or nothing.
std::optional<std::string> TypeColumn(const std::string &column)
{
    if (column.size() != 8 || column.rfind("`0x", 0) != 0 || column.back() != '`')
        return std::nullopt;
    return column.substr(3, 4);
}

std::map<uint16_t, Row> DocumentedMessages(const std::string &text)
{
    std::map<uint16_t, Row> rows;
    for (const std::string &line : Lines(text)) {
        const std::vector<std::string> columns = Columns(line);
        if (columns.size() != 4)
            continue;
        const std::optional<std::string> digits = TypeColumn(columns[0]);
        if (!digits || digits->find('x') != std::string::npos)
            continue;
        auto type = static_cast<uint16_t>(std::stoul(*digits, nullptr, 16));
        EXPECT_TRUE(rows.emplace(type, RowOf(columns[1], columns[2], columns[3])).second)
            << "type " << std::hex << type << " twice";
    }
    return rows;
}

// The lines of the section that starts with `heading`, up to the next heading of its level.
std::string Section(const std::string &text, const std::string &heading)
{
    size_t start = text.find("\n" + heading + "\n");
    EXPECT_NE(start, std::string::npos) << heading;
    if (start == std::string::npos)
        return {};
    size_t end = text.find("\n## ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Rows of a table whose first two columns are numbers: offset and size.
std::vector<wire::AreaPart> OffsetRows(const std::string &section)
{
    std::vector<wire::AreaPart> parts;
    for (const std::string &line : Lines(section)) {
        const std::vector<std::string> columns = Columns(line);
        if (columns.size() < 2)
            continue;
        const auto offset = NumberAt(columns[0], 0), size = NumberAt(columns[1], 0);
        if (offset && size && std::to_string(*offset) == columns[0] && std::to_string(*size) == columns[1])
            parts.push_back({static_cast<uint32_t>(*offset), static_cast<uint32_t>(*size)});
    }
    return parts;
}

// The text after `label` up to the first full stop: "Request header: ... ." gives "...".
std::optional<std::string> Sentence(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t stop = text.find('.', at);
    return text.substr(at + label.size(), stop - at - label.size());
}

TEST(ProtocolDescription, EveryMessageOfTheDocumentIsTheDescriptions)
{
    const std::map<uint16_t, Row> documented = DocumentedMessages(Document());
    std::set<uint16_t> described;
    for (const wire::MessageFacts &facts : wire::kMessages) {
        const auto type = static_cast<uint16_t>(facts.type);
        described.insert(type);
        SCOPED_TRACE(facts.name);
        auto row = documented.find(type);
        if (row == documented.end()) {
            ADD_FAILURE() << "the document has no row of type " << std::hex << type;
            continue;
        }
        EXPECT_EQ(row->second.name, facts.name);
        EXPECT_EQ(row->second.from, facts.from);
        EXPECT_EQ(row->second.fixedSize, facts.fixedSize);
        EXPECT_EQ(row->second.more, facts.more);
        if (row->second.recordSize != 0) {
            EXPECT_EQ(row->second.recordSize, facts.recordSize);
        }
    }
    for (const auto &[type, row] : documented)
        EXPECT_TRUE(described.count(type)) << "the description has no message " << row.name;
}

TEST(ProtocolDescription, EachRangeOfTypesIsAConcernOfTheDescription)
{
    std::set<unsigned> documented;
    for (const std::string &line : Lines(Document())) {
        const std::vector<std::string> columns = Columns(line);
        const std::optional<std::string> digits = columns.empty() ? std::nullopt : TypeColumn(columns[0]);
        if (digits && digits->substr(2) == "xx")
            documented.insert(static_cast<unsigned>(std::stoul(digits->substr(0, 2), nullptr, 16)));
    }
    std::set<unsigned> described;
    for (const wire::MessageFacts &facts : wire::kMessages)
        described.insert(static_cast<unsigned>(wire::ConcernOf(facts.type)));
    EXPECT_EQ(documented, described);
}

TEST(ProtocolDescription, HeadersAndTheRequestAreaAreLaidOutAsDocumented)
{
    const std::string text = Document();
    uint32_t headerBytes = 0;
    for (const wire::AreaPart &field : OffsetRows(Section(text, "## Messages on the socket"))) {
        EXPECT_EQ(field.offset, headerBytes);
        headerBytes += field.size;
    }
    EXPECT_EQ(headerBytes, sizeof(wire::MessageHeader));

    const std::string areas = Section(text, "## Request areas");
    const std::vector<wire::AreaPart> parts = OffsetRows(areas);
    ASSERT_EQ(parts.size(), std::size(wire::kAreaLayout));
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].offset, wire::kAreaLayout[i].offset) << "row " << i;
        EXPECT_EQ(parts[i].size, wire::kAreaLayout[i].size) << "row " << i;
    }
    const std::optional<std::string> size = Sentence(areas, "whole 4096-byte pages (");
    ASSERT_TRUE(size);
    EXPECT_EQ(NumberAt(*size, 0), wire::kChannelSize) << *size;
    const std::optional<std::string> request = Sentence(areas, "Request header:");
    ASSERT_TRUE(request);
    EXPECT_EQ(FieldBytes(*request), sizeof(wire::RequestHeader));
    const std::optional<std::string> reply = Sentence(areas, "Reply header:");
    ASSERT_TRUE(reply);
    EXPECT_EQ(FieldBytes(*reply), sizeof(wire::ReplyHeader));
}

} // namespace
