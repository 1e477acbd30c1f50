// The number of pages of a PDF file the printer wrote (its page objects).
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

inline std::size_t PdfPageCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  std::size_t pages = 0;
  for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
    if (bytes.compare(at, 12, "/Type /Pages") != 0) pages++;
  return pages;
}
