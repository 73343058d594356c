// A script file read by the script loader (lines, comments, argument substitution).
#include <cstdint>
#include <vector>

#include "fuzz_util.h"
#include "matching/window_iface.h"
#include "platform/cmdline.h"
#include "script/script.h"
#include "script/script_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::u16string path = fuzz::as_file(data, size, "script.txt");
    set_command_line_args({u"crvn", u"-script:" + path, u"%1", u"arg two"});
    HeadlessWindow window;
    ScriptGlue glue(window);
    Script script(glue);
    script.load();
    return 0;
}
