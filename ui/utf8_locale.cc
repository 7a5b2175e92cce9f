// SPDX-License-Identifier: MIT
#include "ui/utf8_locale.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace hexloom {
namespace {

constexpr char kUtf8Ctype[] = "C.UTF-8";

struct Category {
  int id;
  const char* name;
};

// The categories other than LC_CTYPE that a user can set.
constexpr Category kOtherCategories[] = {
    {LC_COLLATE, "LC_COLLATE"},
    {LC_MESSAGES, "LC_MESSAGES"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_ADDRESS, "LC_ADDRESS"},
    {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"},
    {LC_NAME, "LC_NAME"},
    {LC_PAPER, "LC_PAPER"},
    {LC_TELEPHONE, "LC_TELEPHONE"},
};

bool CharacterSetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

void UseUtf8CharacterSet() {
  std::setlocale(LC_ALL, "");
  if (CharacterSetIsUtf8()) return;

  // LC_ALL outranks LC_CTYPE: give its value to each other category instead.
  if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') {
    const std::string value = all;
    for (const Category& category : kOtherCategories) ::setenv(category.name, value.c_str(), 1);
    ::unsetenv("LC_ALL");
  }
  ::setenv("LC_CTYPE", kUtf8Ctype, 1);

  // One category the system lacks makes the whole call fail, so apply them
  // one by one: a missing one stays C.
  std::setlocale(LC_CTYPE, kUtf8Ctype);
  for (const Category& category : kOtherCategories) std::setlocale(category.id, "");
}

}  // namespace hexloom
