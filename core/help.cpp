#include "core/help.h"

#include <cstdio>

#include "core/resources.h"
#include "core/system.h"

std::string cmdline_help_text() {
    const void *data = nullptr;
    size_t size = 0;
    if (!System::get_resource(RESOURCE_HELP, &data, &size))
        return {};
    // The resource has no terminator: its size bounds the text.
    return std::string(static_cast<const char *>(data), size);
}

void print_cmdline_help() {
    std::string text = cmdline_help_text();
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}
