// docs/host-protocol.md's tables say what the protocol's description says: every message with its
// type, name, senders and the sizes of its body, each range of types, the message and request
// headers and the request area's layout. A message added to one and not the other, or a field
// that one gives another size, fails here.
#include "wire.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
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

// The bytes of the fields that `text` names with their types: "`count` u32, `lost` u32" is 8.
uint32_t FieldBytes(const std::string &text)
{
    static const std::regex field("`\\w+(\\.\\w+)?`\\s+[ui](8|16|32|64)\\b");
    uint32_t bytes = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it)
        bytes += static_cast<uint32_t>(std::stoul((*it)[2].str())) / 8;
    return bytes;
}

uint8_t Senders(const std::string &text)
{
    uint8_t from = 0;
    static const std::regex word("\\w+");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
        const std::string name = it->str();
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
    static const std::regex then("\\bthen\\b");
    static const std::regex records("records of (\\d+) bytes");
    std::smatch at;
    const bool follows = std::regex_search(body, at, then);
    const std::string fixed = follows ? body.substr(0, at.position(0)) : body;
    const std::string rest = follows ? body.substr(at.position(0)) : "";
    row.fixedSize = FieldBytes(fixed);
    row.more = follows || row.fixedSize == 0;
    if (std::smatch size; std::regex_search(rest, size, records))
        row.recordSize = static_cast<uint32_t>(std::stoul(size[1].str()));
    return row;
}

std::map<uint16_t, Row> DocumentedMessages(const std::string &text)
{
    static const std::regex row("^\\| `0x([0-9a-f]{4})` \\| (\\w+) \\| ([^|]+) \\| (.*) \\|$");
    std::map<uint16_t, Row> rows;
    for (const std::string &line : Lines(text)) {
        std::smatch match;
        if (!std::regex_match(line, match, row))
            continue;
        auto type = static_cast<uint16_t>(std::stoul(match[1].str(), nullptr, 16));
        EXPECT_TRUE(rows.emplace(type, RowOf(match[2].str(), match[3].str(), match[4].str())).second)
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
    static const std::regex row("^\\| (\\d+) \\| (\\d+) \\|.*");
    std::vector<wire::AreaPart> parts;
    for (const std::string &line : Lines(section)) {
        std::smatch match;
        if (std::regex_match(line, match, row))
            parts.push_back({static_cast<uint32_t>(std::stoul(match[1].str())),
                             static_cast<uint32_t>(std::stoul(match[2].str()))});
    }
    return parts;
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
    static const std::regex range("^\\| `0x([0-9a-f]{2})xx` \\|.*");
    std::set<unsigned> documented;
    for (const std::string &line : Lines(Document()))
        if (std::smatch match; std::regex_match(line, match, range))
            documented.insert(static_cast<unsigned>(std::stoul(match[1].str(), nullptr, 16)));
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
    std::smatch match;
    ASSERT_TRUE(std::regex_search(areas, match, std::regex("\\((\\d+) bytes in version \\d+\\)")));
    EXPECT_EQ(std::stoul(match[1].str()), wire::kChannelSize);
    ASSERT_TRUE(std::regex_search(areas, match, std::regex("Request header: ([^.]*)\\.")));
    EXPECT_EQ(FieldBytes(match[1].str()), sizeof(wire::RequestHeader));
    ASSERT_TRUE(std::regex_search(areas, match, std::regex("Reply header: ([^.]*)\\.")));
    EXPECT_EQ(FieldBytes(match[1].str()), sizeof(wire::ReplyHeader));
}

} // namespace
