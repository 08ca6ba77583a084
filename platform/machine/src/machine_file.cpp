#include "nesting_guard.h"

#include "ntsim/faults.h"
#include "ntsim/machine.h"

#include <toml++/toml.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// The machine file: `translation` ("io" or "memory"), [[slot]] tables (number, adapter, pos,
// lines, loopback, names), [[claim]] tables (start, length) and a [faults] table of operation = call.
// Anything else in it, or anything out of range, refuses the whole file: a typo must not pass
// for a machine that is not what was meant.
namespace ntsim {
namespace {

// A machine file is a few dozen lines; the bounds keep arbitrary input from costing the
// parser much time or stack.
constexpr size_t kMaxMachineFileSize = 64 * 1024;
constexpr unsigned kMaxDots = 128;

// Keys and strings from the file go into a one-line message: control characters are escaped.
std::string Printable(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A string value of the file, quoted as it was written. The quotes are appended rather than put
// before a temporary, which would shift the whole text once more.
std::string Quoted(std::string_view text)
{
    std::string out(1, '"');
    out += Printable(text);
    out += '"';
    return out;
}

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// An integer as the file wrote it, so that the message shows the user's own number.
std::string AsWritten(const toml::value<int64_t> &value)
{
    if (value.get() >= 0 && (value.flags() & toml::value_flags::format_as_hexadecimal) != toml::value_flags::none)
        return Hex(static_cast<uint64_t>(value.get()));
    return std::to_string(value.get());
}

class MachineFileReader {
public:
    explicit MachineFileReader(const std::string &sourceName) : source_(sourceName) {}

    std::optional<MachineConfig> Read(std::string_view text, std::string &error);

private:
    bool Fail(const std::string &key, const std::string &problem)
    {
        error_ = source_ + ": " + key + ": " + problem;
        return false;
    }

    bool OnlyKnownKeys(const toml::table &table, const std::string &path,
                       std::initializer_list<std::string_view> known);
    bool Integer(const toml::node *node, const std::string &key, int64_t min, int64_t max,
                 const char *what, const std::string &range, int64_t &out);
    bool Byte(const toml::node *node, const std::string &key, uint8_t &out);
    bool Required(const toml::table &table, const std::string &path, std::string_view key);

    bool ReadTranslation(const toml::node &node, MachineConfig &config);
    bool ReadSlots(const toml::node &node, MachineConfig &config);
    bool ReadSlot(const toml::table &table, const std::string &path, SlotConfig &slot);
    bool ReadLines(const toml::node &node, const std::string &path, SlotConfig &slot);
    bool ReadNames(const toml::node &node, const std::string &path, SlotConfig &slot);
    bool ReadClaims(const toml::node &node, MachineConfig &config);
    bool ReadFaults(const toml::node &node, MachineConfig &config);

    // [[slot]] and [[claim]]: arrays whose elements are all tables.
    const toml::array *ArrayOfTables(const toml::node &node, const std::string &key);

    std::string source_;
    std::string error_;
};

std::string Join(const std::string &path, std::string_view key)
{
    return path.empty() ? Printable(key) : path + "." + Printable(key);
}

std::string Indexed(std::string_view name, size_t index)
{
    return std::string(name) + "[" + std::to_string(index) + "]";
}

bool MachineFileReader::OnlyKnownKeys(const toml::table &table, const std::string &path,
                                      std::initializer_list<std::string_view> known)
{
    for (const auto &[key, value] : table) {
        bool isKnown = false;
        for (std::string_view name : known)
            isKnown = isKnown || key.str() == name;
        if (!isKnown)
            return Fail(Join(path, key.str()), "unknown key");
    }
    return true;
}

bool MachineFileReader::Required(const toml::table &table, const std::string &path,
                                 std::string_view key)
{
    return table.contains(key) || Fail(Join(path, key), "missing");
}

bool MachineFileReader::Integer(const toml::node *node, const std::string &key, int64_t min,
                                int64_t max, const char *what, const std::string &range,
                                int64_t &out)
{
    const toml::value<int64_t> *value = node->as_integer();
    if (!value)
        return Fail(key, "must be an integer");
    if (value->get() < min || value->get() > max)
        return Fail(key, AsWritten(*value) + " is not " + what + " (" + range + ")");
    out = value->get();
    return true;
}

bool MachineFileReader::Byte(const toml::node *node, const std::string &key, uint8_t &out)
{
    int64_t value = 0;
    if (!Integer(node, key, 0, 0xFF, "a byte", "0 to 0xFF", value))
        return false;
    out = static_cast<uint8_t>(value);
    return true;
}

const toml::array *MachineFileReader::ArrayOfTables(const toml::node &node, const std::string &key)
{
    const toml::array *array = node.as_array();
    if (!array) {
        Fail(key, "must be an array of tables ([[" + key + "]])");
        return nullptr;
    }
    for (size_t i = 0; i < array->size(); ++i) {
        if (!(*array)[i].is_table()) {
            Fail(Indexed(key, i), "must be a table");
            return nullptr;
        }
    }
    return array;
}

bool MachineFileReader::ReadTranslation(const toml::node &node, MachineConfig &config)
{
    const toml::value<std::string> *value = node.as_string();
    if (!value)
        return Fail("translation", "must be a string (\"io\" or \"memory\")");
    if (value->get() == "io")
        config.translation = Translation::Io;
    else if (value->get() == "memory")
        config.translation = Translation::Memory;
    else
        return Fail("translation",
                    Quoted(value->get()) + " is not a translation (\"io\" or \"memory\")");
    return true;
}

bool MachineFileReader::ReadLines(const toml::node &node, const std::string &path, SlotConfig &slot)
{
    const toml::table *lines = node.as_table();
    if (!lines)
        return Fail(path, "must be a table of port levels ({ A = 0xFF, B = 0xFF, C = 0xFF })");
    if (!OnlyKnownKeys(*lines, path, {"A", "B", "C"}))
        return false;
    static constexpr std::string_view kPorts[kPortCount] = {"A", "B", "C"};
    for (size_t port = 0; port < kPortCount; ++port) {
        const toml::node *level = lines->get(kPorts[port]);
        if (!level)
            continue;
        if (!Byte(level, Join(path, kPorts[port]), slot.lines[port]))
            return false;
        slot.outsideDriven[port] = 0xFF; // a port the file names is driven from outside
    }
    return true;
}

// "A" to "C" for a port, "A0" to "C7" for a line, as the `lines` key writes ports.
std::optional<LineNaming> NamedTarget(std::string_view key)
{
    if (key.empty() || key.size() > 2 || key[0] < 'A' || key[0] > 'C')
        return std::nullopt;
    LineNaming target{static_cast<unsigned>(key[0] - 'A'), 0xFF, {}};
    if (key.size() == 2) {
        if (key[1] < '0' || key[1] > '7')
            return std::nullopt;
        target.mask = static_cast<uint8_t>(1u << (key[1] - '0'));
    }
    return target;
}

// A word that the tools would take for a port or a line in either case ("b", "2", "c7"), or
// that would not stay one word on their command lines.
std::string NameProblem(std::string_view name)
{
    if (name.empty())
        return "is empty";
    if (name.size() > kMaxLineNameLength)
        return "is longer than " + std::to_string(kMaxLineNameLength) + " bytes";
    for (unsigned char c : name)
        if (c <= 0x20 || c == 0x7F)
            return "has a blank or a control character";
    if (name.find('=') != std::string_view::npos)
        return "has an '=' (it would read as an assignment)";
    if (name.find('#') != std::string_view::npos)
        return "has a '#' (it would begin a comment in a sequence or a shell's line)";
    const char letter = static_cast<char>(name[0] & ~0x20);
    const bool portLetter = letter >= 'A' && letter <= 'C';
    if ((name.size() == 1 && (portLetter || (name[0] >= '0' && name[0] <= '2'))) ||
        (name.size() == 2 && portLetter && name[1] >= '0' && name[1] <= '9'))
        return "could be read as a port or a line";
    return "";
}

bool MachineFileReader::ReadNames(const toml::node &node, const std::string &path, SlotConfig &slot)
{
    const toml::table *names = node.as_table();
    if (!names)
        return Fail(path, "must be a table of names for lines and ports ({ A0 = \"motor\", B = \"sensors\" })");
    for (const auto &[key, value] : *names) {
        const std::string keyPath = Join(path, key.str());
        std::optional<LineNaming> naming = NamedTarget(key.str());
        if (!naming)
            return Fail(keyPath, "not a port or a line (A to C, A0 to C7)");
        const toml::value<std::string> *name = value.as_string();
        if (!name)
            return Fail(keyPath, "must be a string");
        if (std::string problem = NameProblem(name->get()); !problem.empty())
            return Fail(keyPath, Quoted(name->get()) + " " + problem);
        for (const LineNaming &earlier : slot.names)
            if (earlier.name == name->get())
                return Fail(keyPath, Quoted(name->get()) + " already names " + std::string(1, char('A' + earlier.port)) +
                                         (earlier.mask == 0xFF ? "" : std::to_string(std::countr_zero(earlier.mask))));
        naming->name = name->get();
        slot.names.push_back(*naming);
    }
    return true;
}

bool MachineFileReader::ReadSlot(const toml::table &table, const std::string &path, SlotConfig &slot)
{
    if (!OnlyKnownKeys(table, path, {"number", "adapter", "pos", "lines", "loopback", "names"}) ||
        !Required(table, path, "number") || !Required(table, path, "pos"))
        return false;

    int64_t value = 0;
    if (!Integer(table.get("number"), Join(path, "number"), 0, kSlotCount - 1, "a slot number",
                 "0 to " + std::to_string(kSlotCount - 1), value))
        return false;
    slot.number = static_cast<unsigned>(value);

    if (const toml::node *adapter = table.get("adapter")) {
        if (!Integer(adapter, Join(path, "adapter"), 0, 0xFFFF, "an adapter ID", "0 to 0xFFFF", value))
            return false;
        slot.adapter = static_cast<uint16_t>(value);
    }

    const std::string posKey = Join(path, "pos");
    const toml::array *pos = table.get("pos")->as_array();
    if (!pos)
        return Fail(posKey, "must be an array of four bytes (POS registers 2 to 5)");
    if (pos->size() != slot.pos.size())
        return Fail(posKey, "has " + std::to_string(pos->size()) +
                                " values, needs exactly four (POS registers 2 to 5)");
    for (size_t i = 0; i < slot.pos.size(); ++i) {
        if (!Byte(pos->get(i), Indexed(posKey, i), slot.pos[i]))
            return false;
    }

    if (const toml::node *lines = table.get("lines"); lines && !ReadLines(*lines, Join(path, "lines"), slot))
        return false;

    if (const toml::node *names = table.get("names"); names && !ReadNames(*names, Join(path, "names"), slot))
        return false;

    if (const toml::node *loopback = table.get("loopback")) {
        const toml::value<bool> *flag = loopback->as_boolean();
        if (!flag)
            return Fail(Join(path, "loopback"), "must be true or false");
        slot.loopback = flag->get();
    }
    return true;
}

bool MachineFileReader::ReadSlots(const toml::node &node, MachineConfig &config)
{
    const toml::array *slots = ArrayOfTables(node, "slot");
    if (!slots)
        return false;
    std::array<std::optional<size_t>, kSlotCount> usedBy{};
    for (size_t i = 0; i < slots->size(); ++i) {
        const std::string path = Indexed("slot", i);
        SlotConfig slot;
        if (!ReadSlot(*(*slots)[i].as_table(), path, slot))
            return false;
        if (usedBy[slot.number])
            return Fail(path + ".number", "slot " + std::to_string(slot.number) + " is already used by " +
                                              Indexed("slot", *usedBy[slot.number]));
        usedBy[slot.number] = i;
        config.slots.push_back(slot);
    }
    return true;
}

bool MachineFileReader::ReadClaims(const toml::node &node, MachineConfig &config)
{
    const toml::array *claims = ArrayOfTables(node, "claim");
    if (!claims)
        return false;
    for (size_t i = 0; i < claims->size(); ++i) {
        const std::string path = Indexed("claim", i);
        const toml::table &table = *(*claims)[i].as_table();
        if (!OnlyKnownKeys(table, path, {"start", "length"}) || !Required(table, path, "start") ||
            !Required(table, path, "length"))
            return false;
        int64_t start = 0;
        int64_t length = 0;
        const int64_t ioSpace = static_cast<int64_t>(kIoSpaceSize);
        if (!Integer(table.get("start"), path + ".start", 0, ioSpace - 1, "an I/O address",
                     "0 to " + Hex(kIoSpaceSize - 1), start) ||
            !Integer(table.get("length"), path + ".length", 1, INT64_MAX, "a length", "1 or more",
                     length))
            return false;
        if (length > ioSpace - start)
            return Fail(path + ".length", AsWritten(*table.get("length")->as_integer()) + " ports from " +
                                              Hex(static_cast<uint64_t>(start)) +
                                              " run past the end of the I/O space (" +
                                              Hex(kIoSpaceSize) + ")");
        config.claims.push_back(ClaimRange{static_cast<uint64_t>(start), static_cast<uint64_t>(length)});
    }
    return true;
}

bool MachineFileReader::ReadFaults(const toml::node &node, MachineConfig &config)
{
    const toml::table *faults = node.as_table();
    if (!faults)
        return Fail("faults", "must be a table (operation = which call fails)");
    for (const auto &[key, value] : *faults) {
        const std::string path = Join("faults", key.str());
        std::optional<Failable> operation = FaultPlan::OperationNamed(key.str());
        if (!operation)
            return Fail(path, "not an operation that can be made to fail");
        int64_t call = 0;
        if (!Integer(&value, path, 1, UINT32_MAX, "a call number", "1 to 4294967295", call))
            return false;
        config.faults.emplace_back(*operation, static_cast<unsigned>(call));
    }
    return true;
}

std::optional<MachineConfig> MachineFileReader::Read(std::string_view text, std::string &error)
{
    MachineConfig config;
    config.source = source_;
    bool ok = true;
    if (text.size() > kMaxMachineFileSize) {
        ok = Fail("file", "more than " + std::to_string(kMaxMachineFileSize) +
                              " bytes, too large for a machine file");
    } else if (const auto line = LineBeyondDotLimit(text, kMaxDots)) {
        ok = Fail("line " + std::to_string(*line),
                  "more than " + std::to_string(kMaxDots) + " dots in keys and values (keys nest too deep)");
    } else {
        try {
            const toml::table document = toml::parse(text, source_);
            ok = OnlyKnownKeys(document, "", {"translation", "slot", "claim", "faults"});
            if (const toml::node *node = document.get("translation"); ok && node)
                ok = ReadTranslation(*node, config);
            if (const toml::node *node = document.get("slot"); ok && node)
                ok = ReadSlots(*node, config);
            if (const toml::node *node = document.get("claim"); ok && node)
                ok = ReadClaims(*node, config);
            if (const toml::node *node = document.get("faults"); ok && node)
                ok = ReadFaults(*node, config);
        } catch (const toml::parse_error &e) {
            ok = Fail("line " + std::to_string(e.source().begin.line), Printable(e.description()));
        } catch (const std::exception &e) {
            ok = Fail("file", Printable(e.what()));
        }
    }
    if (!ok) {
        error = error_;
        return std::nullopt;
    }
    return config;
}

} // namespace

std::optional<MachineConfig> ParseMachineText(std::string_view text, const std::string &sourceName,
                                              std::string &error)
{
    return MachineFileReader(sourceName).Read(text, error);
}

std::optional<MachineConfig> LoadMachineFile(const std::string &path, std::string &error)
{
    // Without waiting: a FIFO opens at once, and is then refused as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    bool readable = statted && S_ISREG(info.st_mode);
    int problem = !statted ? errno : !readable ? (S_ISDIR(info.st_mode) ? EISDIR : EINVAL) : 0;
    // One byte past the bound is enough to tell a file that is too large.
    char buffer[4096];
    while (readable && text.size() <= kMaxMachineFileSize) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            readable = false;
            problem = errno;
        } else if (got == 0) {
            break;
        } else {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    if (!readable) {
        error = path + ": cannot be read: " + (problem == EINVAL ? "not a regular file" : std::strerror(problem));
        return std::nullopt;
    }
    return ParseMachineText(text, path, error);
}

std::optional<MachineConfig> MachineConfigFromEnvironment(std::string &error)
{
    const char *path = std::getenv("NTSIM_MACHINE");
    if (!path || !*path)
        return MachineConfig::Default();
    return LoadMachineFile(path, error);
}

} // namespace ntsim
