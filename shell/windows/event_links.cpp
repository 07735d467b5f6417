/*
 * Holds one shared copy of the callback table, all null until installed.
 */
#include "shell/windows/event_links.h"

namespace {

ShellEventLinks gLinks{};

}  // namespace

void set_shell_event_links(const ShellEventLinks& links)
{
    gLinks = links;
}

const ShellEventLinks& shell_event_links()
{
    return gLinks;
}
