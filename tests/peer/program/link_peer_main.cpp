// ohmrix-test-peer: a stand-in for Sketchon+ on the command line. It speaks
// the link's frame format with the test peer's own frame code and runs a
// script read from standard input, one command a line:
//
//   listen PORT          listen on 127.0.0.1:PORT and wait for the simulator
//   connect PORT         connect to the simulator listening on PORT
//   send ID [w3 w4 w5 w6] [| string | string ...]
//                        send a request (words default to 0)
//   recv [MS]            wait for one message (default 5000 ms) and print it:
//                        "ID seq=S w3=.. w4=.. w5=.. w6=.. w7=.. origin=O" and
//                        one "  'string'" line per string; "timeout" when none
//   raw HEX              send bytes as they stand (a damaged frame)
//   close                close the connection
//   # ...                comment
//
// Exit status: 0 when every command could be carried out, 1 otherwise.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/yaaf/threads.h"
#include "tests/peer/sketch_peer.h"

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ParseHex(const std::string& text, std::string& out) {
  std::string digits;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  if (digits.size() % 2) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}

void Print(const PeerMessage& m) {
  std::printf("%s seq=%d w3=%d w4=%d w5=%d w6=%d w7=%d origin=%u\n", m.id.c_str(), m.sequence, m.word3, m.word4,
              m.word5, m.word6, m.word7, static_cast<unsigned>(m.origin));
  for (const std::string& s : m.strings) std::printf("  '%s'\n", s.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  SketchPeer peer;
  int32_t sequence = 1000;
  bool ok = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "listen") {
      long port = 0;
      in >> port;
      if (port < 1 || port > 65535 || peer.Listen(static_cast<uint16_t>(port)) == 0 || !peer.Accept(30000)) {
        std::printf("listen failed\n");
        ok = false;
      }
    } else if (command == "connect") {
      long port = 0;
      in >> port;
      if (port < 1 || port > 65535 || !peer.Connect(static_cast<uint16_t>(port), 5000)) {
        std::printf("connect failed\n");
        ok = false;
      }
    } else if (command == "send") {
      const std::size_t bar = line.find('|');
      std::istringstream head(line.substr(0, bar));
      std::string skip;
      PeerMessage m;
      head >> skip >> m.id;
      for (int32_t* w : {&m.word3, &m.word4, &m.word5, &m.word6}) {
        if (!(head >> *w)) break;
      }
      m.sequence = sequence++;
      if (bar != std::string::npos) {
        std::string rest = line.substr(bar + 1);
        std::size_t pos = 0;
        while (true) {
          const std::size_t next = rest.find('|', pos);
          m.strings.push_back(Trim(rest.substr(pos, next == std::string::npos ? std::string::npos : next - pos)));
          if (next == std::string::npos) break;
          pos = next + 1;
        }
      }
      if (!peer.Send(m)) {
        std::printf("send failed\n");
        ok = false;
      }
    } else if (command == "recv") {
      int32_t ms = 5000;
      in >> ms;
      if (std::optional<PeerMessage> m = peer.Receive(ms)) {
        Print(*m);
      } else {
        std::printf("timeout\n");
      }
    } else if (command == "raw") {
      std::string bytes;
      std::string rest;
      std::getline(in, rest);
      if (!ParseHex(rest, bytes) || !peer.SendRaw(bytes)) {
        std::printf("raw failed\n");
        ok = false;
      }
    } else if (command == "close") {
      peer.Disconnect();
    } else {
      std::printf("unknown command: %s\n", command.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
