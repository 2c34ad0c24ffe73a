// The process code page.
//
// Choices made here for POSIX hosts: the page starts from the character set
// of the user's locale (Shift_JIS, CP932 and Windows-31J give 932, EUC-JP
// 954, UTF-8 1208, anything else 850). A child inherits the process code
// page of its parent, as on OS/2: the shell hands a page chosen with `chcp`
// down in TRELKCODEPAGE, which wins over the locale when it names a known
// page, so the command processor cuts the shell's lines with the shell's
// lead bytes and reports the shell's page. The locale is only consulted, the
// process stays in the "C" locale it started in. Setting a page changes the
// number the shell and its searches see; the host's file names are bytes
// either way. Loading a locale is the dearest step of a start, and a start
// needs only the lead and trail bytes: they are known without it when the
// locale is "C" or "POSIX" (page 850) or its name gives the UTF-8 character
// set (1208 when it is installed, 850 when not: neither has double-byte
// characters); the page's number is then looked up, for the locale the
// process started on, when it is first asked for.

#include "platform/code_page.h"
#include "platform/environment.h"

#include "foundation/multibyte.h"
#include "foundation/reset.h"
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace trelk::platform {

namespace {

const unsigned char noLeadBytes[][2] = {{0, 0}};
const unsigned char shiftJisLeadBytes[][2] = {{0x81, 0x9F}, {0xE0, 0xFC}, {0, 0}};
const unsigned char eucJpLeadBytes[][2] = {{0x8E, 0x8E}, {0xA1, 0xFE}, {0, 0}};
const unsigned char shiftJisTrailBytes[][2] = {{0x40, 0x7E}, {0x80, 0xFC}, {0, 0}};
const unsigned char eucJpTrailBytes[][2] = {{0xA1, 0xFE}, {0, 0}};

// The byte ranges of a page, named rather than pointed at: a table of
// pointers is patched by the loader at every start.
enum class Bytes : unsigned char { SINGLE, SHIFT_JIS, EUC_JP };

struct CodePage {
    int number;
    Bytes bytes;
};

const CodePage codePages[] = {
    {437, Bytes::SINGLE},    {850, Bytes::SINGLE},    {852, Bytes::SINGLE},
    {855, Bytes::SINGLE},    {857, Bytes::SINGLE},    {860, Bytes::SINGLE},
    {861, Bytes::SINGLE},    {862, Bytes::SINGLE},    {863, Bytes::SINGLE},
    {864, Bytes::SINGLE},    {865, Bytes::SINGLE},    {866, Bytes::SINGLE},
    {869, Bytes::SINGLE},    {874, Bytes::SINGLE},    {932, Bytes::SHIFT_JIS},
    {942, Bytes::SHIFT_JIS}, {943, Bytes::SHIFT_JIS}, {954, Bytes::EUC_JP},
    {1004, Bytes::SINGLE},   {1208, Bytes::SINGLE},   {1250, Bytes::SINGLE},
    {1251, Bytes::SINGLE},   {1252, Bytes::SINGLE},
};

struct ByteRanges {
    const unsigned char (*lead)[2];
    const unsigned char (*trail)[2];
};

ByteRanges rangesOf(Bytes bytes) {
    switch (bytes) {
    case Bytes::SHIFT_JIS:
        return {shiftJisLeadBytes, shiftJisTrailBytes};
    case Bytes::EUC_JP:
        return {eucJpLeadBytes, eucJpTrailBytes};
    default:
        return {noLeadBytes, noLeadBytes};
    }
}

const CodePage *find(int number) {
    for (const CodePage &page : codePages)
        if (page.number == number)
            return &page;
    return nullptr;
}

// The locale name the process started on, kept when its page's number was
// left to be looked up later: a change of the environment meanwhile must
// not change the process code page.
std::string startLocale;
bool startLocaleKept = false;

int localeCodePage() {
    const char *old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved(old ? old : "C");
    int page = 850;
    if (std::setlocale(LC_CTYPE, startLocaleKept ? startLocale.c_str() : "")) {
        const char *set = nl_langinfo(CODESET);
        if (!set)
            set = "";
        if (!strcasecmp(set, "SHIFT_JIS") || !strcasecmp(set, "SHIFT-JIS") ||
            !strcasecmp(set, "SJIS") || !strcasecmp(set, "CP932") ||
            !strcasecmp(set, "WINDOWS-31J"))
            page = 932;
        else if (!strcasecmp(set, "EUC-JP") || !strcasecmp(set, "EUCJP"))
            page = 954;
        else if (!strcasecmp(set, "UTF-8") || !strcasecmp(set, "UTF8"))
            page = 1208;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return page;
}

int processCodePage = 0; // 0: not read from the locale yet

// The locale name that LC_CTYPE takes from the environment, as the C
// library picks it; "C" when none is set.
std::string localeName() {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

// Whether the name's character set part ("xx.UTF-8@euro") is UTF-8, in the
// forms the C library takes for it (case and punctuation aside). The ASCII
// tests of the shell's own: a start need not touch the C library's tables.
bool namesUtf8(const std::string &name) {
    size_t dot = 0;
    while (dot < name.size() && name[dot] != '.')
        ++dot;
    if (dot == name.size())
        return false;
    const char *wanted = "utf8";
    size_t matched = 0;
    for (size_t i = dot + 1; i < name.size() && name[i] != '@'; ++i) {
        char c = name[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c))
            continue;
        if (wanted[matched] != toLowerChar(c))
            return false;
        ++matched;
    }
    return wanted[matched] == '\0';
}

constexpr const char *HANDED_DOWN = "TRELKCODEPAGE";

// The page a parent handed down, or 0.
int inheritedCodePage() {
    const char *text = std::getenv(HANDED_DOWN);
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    long page = std::strtol(text, &end, 10);
    if (*end != '\0' || page <= 0 || page > 65535)
        return 0;
    return find(static_cast<int>(page)) ? static_cast<int>(page) : 0;
}

} // namespace

int queryCodePage() {
    if (processCodePage == 0)
        processCodePage = inheritedCodePage();
    if (processCodePage == 0)
        processCodePage = localeCodePage();
    return processCodePage;
}

void handDownCodePage(int codePage) {
    if (!find(codePage))
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", codePage);
    setEnv(HANDED_DOWN, text);
}

int setCodePage(int codePage) {
    if (!find(codePage))
        return 1;
    processCodePage = codePage;
    return 0;
}

bool localeIsJapanese() {
    std::string name = localeName();
    return name.compare(0, 2, "ja") == 0 &&
           (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

bool isKnownCodePage(int codePage) {
    return find(codePage) != nullptr;
}

int byteRangesCodePage() {
    if (processCodePage == 0)
        processCodePage = inheritedCodePage();
    if (processCodePage == 0) {
        std::string name = localeName();
        if (std::strcmp(name.c_str(), "C") == 0 || std::strcmp(name.c_str(), "POSIX") == 0)
            processCodePage = 850;
        else if (namesUtf8(name)) {
            startLocale = name;
            startLocaleKept = true;
            return 1208;
        }
    }
    return queryCodePage();
}

const unsigned char (*leadByteRanges(int codePage))[2] {
    const CodePage *page = find(codePage);
    return page ? rangesOf(page->bytes).lead : noLeadBytes;
}

const unsigned char (*trailByteRanges(int codePage))[2] {
    const CodePage *page = find(codePage);
    return page ? rangesOf(page->bytes).trail : noLeadBytes;
}

void resetCodePage() {
    processCodePage = 0;
    startLocaleKept = false;
    startLocale.clear();
}
TRELK_RESET(Layer::platform, resetCodePage);

} // namespace trelk::platform
