// SPDX-License-Identifier: MIT
// What each man page says of the program's output and statuses is what the
// program does: the example report is what it prints for such frames, the
// texts that OUTPUT and EXIT STATUS name are its own, each status a signal
// gives is 128 plus the signal's number, and the EtherTypes, protocol numbers
// and byte places that the pages state are those the program reads.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "skips.h"

namespace {

using namespace harness;

// A page, the titles of its sections in its language, and how its NOTES state
// where the program reads a frame: each pattern catches the byte numbers.
struct Page {
    const char *name;
    const char *page;  // as man/CMakeLists.txt lists it
    const char *output;
    const char *exitStatus;
    const char *examples;
    const char *notes;
    const char *etherTypeBytes;  // two: the EtherType's
    const char *protocolByte;    // an IPv4 frame's protocol number, behind an Ethernet header
    const char *ownHeaderByte;   // an IPv4 packet's own, on a link without a link header
    std::string path() const { return std::string(CONTAPACCHETTI_MAN_DIR) + "/" + page; }
};

const Page pages[] = {
    {"English", "contapacchetti.8", "OUTPUT", "EXIT STATUS", "EXAMPLES", "NOTES",
     "EtherType at bytes ([0-9]+) and ([0-9]+)", "protocol number at byte ([0-9]+)",
     "by byte ([0-9]+) of its own header"},
    {"Italian", "it/contapacchetti.8", "RAPPORTO", "STATO DI USCITA", "ESEMPI", "NOTE",
     "EtherType ai byte ([0-9]+) e ([0-9]+)", "trama IPv4 al byte ([0-9]+)",
     "secondo il byte ([0-9]+) della sua intestazione"},
};

// Every page that ships has its row above, so that its claims are checked.
TEST(ManPages, EachShippedPageHasItsClaimsChecked)
{
    std::istringstream shipped(CONTAPACCHETTI_MAN_PAGES);
    for (std::string page; std::getline(shipped, page, ':');) {
        EXPECT_TRUE(std::any_of(std::begin(pages), std::end(pages), [&](const Page &p) { return page == p.page; }))
            << page << " ships, but no row of man_claims_test.cpp checks it";
    }
}

void PrintTo(const Page &page, std::ostream *os)
{
    *os << page.name;
}

// The lines of the section titled `title` (".SH TITLE" or ".SH \"TITLE\"").
std::vector<std::string> section(const std::string &path, const std::string &title)
{
    std::ifstream page(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH ")) {
            inside = line == ".SH " + title || line == ".SH \"" + title + "\"";
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The text that a .B or .BI line sets: .B joins its words with blanks, .BI
// alternates fonts with none between; quotes group words, \& is nothing.
std::string setText(const std::string &line)
{
    const bool alternating = line.starts_with(".BI ");
    std::vector<std::string> words;
    std::istringstream rest(line.substr(line.find(' ') + 1));
    std::string word;
    while (rest >> std::ws && !rest.eof()) {
        if (rest.peek() == '"') {
            rest.get();
            std::getline(rest, word, '"');
        } else {
            rest >> word;
        }
        words.push_back(std::regex_replace(word, std::regex(R"(\\&)"), ""));
    }
    std::string text;
    for (const std::string &w : words) {
        text += (text.empty() || alternating ? "" : " ") + w;
    }
    return text;
}

// Every text set in bold in `lines`, in order.
std::vector<std::string> boldTexts(const std::vector<std::string> &lines)
{
    std::vector<std::string> texts;
    for (const std::string &line : lines) {
        if (line.starts_with(".B ") || line.starts_with(".BI ")) {
            texts.push_back(setText(line));
        }
    }
    return texts;
}

// `text` with each number as "n", as a page names a value, and no leading tab.
std::string shape(const std::string &text)
{
    return std::regex_replace(text.starts_with('\t') ? text.substr(1) : text, std::regex("[0-9]+"), "n");
}

class ManPage : public testing::TestWithParam<Page> {};

TEST_P(ManPage, ExampleIsWhatTheProgramPrints)
{
    const Outcome outcome = launch({.frames = exampleMix()});
    REQUIRE_NAMESPACE(outcome);
    std::string example;
    bool inside = false;
    for (const std::string &line : section(GetParam().path(), GetParam().examples)) {
        if (line == ".EE") {
            break;
        }
        if (inside) {
            example += line + "\n";
        }
        inside = inside || line == "$ sudo contapacchetti";
    }
    ASSERT_NE(example, "") << "no example run in " << GetParam().path();
    EXPECT_EQ(example, outcome.out);
}

// The program's own lines, numbers as "n": its standard output, the drops line,
// the count's short form and the hint.
std::vector<std::string> programsTexts()
{
    std::vector<std::string> texts;
    std::istringstream output(expectedOutput({}));
    for (std::string line; std::getline(output, line);) {
        texts.push_back(shape(line));
    }
    texts.push_back(shape(dropsLead + std::string("0")));
    texts.push_back(shape(shortCountLine(0)));
    const std::string hint = privilegeHint;
    texts.push_back(hint.substr(0, hint.size() - 1));
    return texts;
}

TEST_P(ManPage, NamesTheProgramsOwnTexts)
{
    const std::vector<std::string> program = programsTexts();
    const auto isOwn = [&](const std::string &text) {
        return std::find(program.begin(), program.end(), shape(text)) != program.end();
    };
    // OUTPUT: every text it sets in bold, and the terminal's count it shows.
    const std::vector<std::string> output = section(GetParam().path(), GetParam().output);
    const std::vector<std::string> named = boldTexts(output);
    EXPECT_GE(named.size(), 10U) << "OUTPUT names fewer lines than the program writes";
    for (const std::string &text : named) {
        EXPECT_TRUE(isOwn(text)) << "\"" << text << "\" is not a line of the program's";
    }
    const auto count =
        std::find_if(output.begin(), output.end(), [](const std::string &line) { return line.starts_with(countLead); });
    ASSERT_NE(count, output.end()) << "OUTPUT shows no count";
    EXPECT_EQ(shape(*count), shape(countLine(0)));
    // EXIT STATUS: the line that follows a refusal for want of privilege.
    const std::vector<std::string> statuses = boldTexts(section(GetParam().path(), GetParam().exitStatus));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), program.back()), statuses.end())
        << "EXIT STATUS does not give the privilege hint as the program writes it";
}

TEST_P(ManPage, SignalsStatusesAre128PlusTheirNumbers)
{
    const std::map<std::string, int> numbers{
        {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGPIPE", SIGPIPE}, {"SIGTERM", SIGTERM}};
    std::string text;
    for (const std::string &line : section(GetParam().path(), GetParam().exitStatus)) {
        text += line + " ";
    }
    // A signal's name, then, before the next signal's, the status it gives.
    const std::regex stated(R"((SIG[A-Z]+)[^0-9]*?([0-9]{3}))");
    int found = 0;
    for (std::sregex_iterator i(text.begin(), text.end(), stated), end; i != end; ++i) {
        const std::string name = (*i)[1];
        ASSERT_TRUE(numbers.contains(name)) << name << ": a signal the page names, with no row here";
        EXPECT_EQ(std::stoi((*i)[2]), 128 + numbers.at(name)) << name;
        ++found;
    }
    EXPECT_EQ(found, static_cast<int>(numbers.size())) << text;
}

// The section's text as one line, its lines joined by blanks.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line + " ";
    }
    return text;
}

// The numbers that `pattern` catches in `text`, once each; empty where it matches nothing.
std::vector<unsigned long> stated(const std::string &text, const std::string &pattern, int base = 10)
{
    std::smatch found;
    std::vector<unsigned long> numbers;
    if (std::regex_search(text, found, std::regex(pattern))) {
        for (std::size_t i = 1; i < found.size(); ++i) {
            numbers.push_back(std::stoul(found[i], nullptr, base));
        }
    }
    return numbers;
}

// Frames made from the page's numbers alone: a program that reads where the page
// says, and compares with what it says, counts each as the page says it would.
TEST_P(ManPage, FrameNumbersAreWhatTheProgramReads)
{
    const Page &page = GetParam();
    const std::string output = joined(section(page.path(), page.output));
    const std::string notes = joined(section(page.path(), page.notes));
    std::map<std::string, unsigned long> numbers;
    for (const char *kind : {"IPv4", "ARP"}) {
        const auto ether = stated(output, std::string("EtherType (?:of|di) ") + kind + R"( \(0x([0-9A-Fa-f]+)\))", 16);
        ASSERT_EQ(ether.size(), 1U) << page.output << " states no EtherType of " << kind;
        numbers[kind] = ether[0];
    }
    for (const char *protocol : {"TCP", "ICMP", "UDP"}) {
        const auto number = stated(output, std::string(protocol) + R"( \(protocoll?o? ([0-9]+)\))");
        ASSERT_EQ(number.size(), 1U) << page.output << " states no protocol number of " << protocol;
        numbers[protocol] = number[0];
    }
    const auto etherTypeAt = stated(notes, page.etherTypeBytes);
    const auto protocolAt = stated(notes, page.protocolByte);
    const auto ownProtocolAt = stated(notes, page.ownHeaderByte);
    ASSERT_EQ(etherTypeAt.size(), 2U) << page.notes << " states no EtherType's bytes";
    ASSERT_EQ(protocolAt.size(), 1U) << page.notes << " states no protocol byte";
    ASSERT_EQ(ownProtocolAt.size(), 1U) << page.notes << " states no byte of a packet's own header";

    const auto frame = [&](unsigned long etherType, unsigned long protocol) {
        Frame made{.device = Device::tap, .bytes = std::vector<unsigned char>(64)};
        made.bytes.at(etherTypeAt[0]) = static_cast<unsigned char>(etherType >> 8);
        made.bytes.at(etherTypeAt[1]) = static_cast<unsigned char>(etherType & 0xff);
        made.bytes.at(protocolAt[0]) = static_cast<unsigned char>(protocol);
        return made;
    };
    Frame onTun{.device = Device::tun, .bytes = std::vector<unsigned char>(20), .linkType = ARPHRD_NONE};
    onTun.bytes[0] = 0x45;  // IPv4, for the kernel
    onTun.bytes.at(ownProtocolAt[0]) = static_cast<unsigned char>(numbers["TCP"]);
    const Outcome outcome = launch(
        {.frames = times(sampleSize, {frame(numbers["IPv4"], numbers["TCP"]), frame(numbers["IPv4"], numbers["ICMP"]),
                                      frame(numbers["IPv4"], numbers["UDP"]), frame(numbers["ARP"], 0), onTun})});
    REQUIRE_NAMESPACE(outcome);
    EXPECT_EQ(outcome.out, expectedOutput({.ip = 80, .tcp = 50, .icmp = 25, .udp = 25, .arp = 20}));
}

INSTANTIATE_TEST_SUITE_P(Claims, ManPage, testing::ValuesIn(pages),
                         [](const testing::TestParamInfo<Page> &info) { return std::string(info.param.name); });

}  // namespace
