// The link joined to the desktop program.
//
// InstallLink() (before the application runs) sets the application's link
// hooks: the link thread starts with the settings TCPHostID, IPport and
// OhmrixIPport at the first 'oapp' or 'odoc' and stops at quit; each idle
// pass hands one inbound message to HandleTCPMessage with the program's
// host; alerts are mirrored through the link while a link command runs.
#pragma once

#include "analysis/windows/analysis_host.h"
#include "app/link/queries/link_dispatch.h"

void InstallLink();

// The program's host for the dispatch (GUI thread).
LinkAppHost& ProgramLinkHost();

// Whether the circuit must be reloaded from its file before a run, by the
// remote-run mode: 0 never, 1 always, 2 ask Sketchon+. Asking queues 'Dirt'
// (word 3 the first project id, word 4 the second) and waits in the wait
// dialog (layout 168, shown only after half a second) for the peer's
// 'Dirt': 1 reload; 2 "Netlist is unknown to sketchon" and no reload;
// anything else, Cancel or a lost peer: no reload. Without a peer: false.
bool QueryNetlistChangedOverLink(int32_t mode, int32_t projectId1, int32_t projectId2);

// An analysis window's message ('Cmpl', 'AddA', 'DelA') as a link message
// on the outbound queue: word 2 a new sequence number unless the message
// gives one; strings with their 4-byte extra words when it has extras.
void SendWindowLinkMessage(const TLinkMessageOut& message);
[[nodiscard]] TCPMessage* MakeWindowLinkMessage(const TLinkMessageOut& message);
