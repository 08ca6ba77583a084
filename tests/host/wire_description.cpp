// Prints the host protocol's description of its messages as JSON, for the tests of speakers
// written in other languages: each message's type, name, senders and the sizes of its layouts.
#include "wire.h"

#include <cstdio>

int main()
{
    namespace wire = ntsim::host::wire;
    std::printf("{\"magic\": %u, \"version\": %u, \"maxMessage\": %u, \"header\": %zu, \"messages\": [",
                wire::kMagic, wire::kVersion, wire::kMaxMessage, sizeof(wire::MessageHeader));
    const char *separator = "";
    for (const wire::MessageFacts &facts : wire::kMessages) {
        std::printf("%s\n {\"type\": %u, \"name\": \"%s\", \"peer\": %s, \"host\": %s, \"program\": %s, "
                    "\"fixed\": %u, \"more\": %s, \"record\": %u}",
                    separator, static_cast<unsigned>(facts.type), facts.name, facts.from & wire::kPeer ? "true" : "false",
                    facts.from & wire::kHost ? "true" : "false", facts.from & wire::kProgram ? "true" : "false",
                    facts.fixedSize, facts.more ? "true" : "false", facts.recordSize);
        separator = ",";
    }
    std::printf("\n]}\n");
    return 0;
}
