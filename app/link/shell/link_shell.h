// The link joined to the desktop program.
//
// InstallLink() (before the application runs) sets the application's link
// hooks: the link thread starts with the settings TCPHostID, IPport and
// OhmrixIPport at the first 'oapp' or 'odoc' and stops at quit; each idle
// pass hands one inbound message to HandleTCPMessage with the program's
// host; alerts are mirrored through the link while a link command runs.
#pragma once

#include "app/link/queries/link_dispatch.h"

void InstallLink();

// The program's host for the dispatch (GUI thread).
LinkAppHost& ProgramLinkHost();
