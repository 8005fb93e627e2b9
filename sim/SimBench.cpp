/*
 * Runs a bench of simulated docks and detectors by one-line text commands. execute splits a line
 * into words, checks their number and form, and passes them to one handler per command; each
 * answer is text, and a failure starts with ErrorPrefix. m_docks and m_detectors hold what exists,
 * while the place of a detector is not stored: it is worked out by comparing its tag with the tags
 * on the docks. The public calls that read or change the bench take m_mutex, and the private
 * handlers and searches rely on it being held already.
 */
#include "sim/SimBench.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <sstream>

namespace {

// The literals join into one string. The last line has no line break, so the answer ends as
// ListText's does.
const char kHelp[] =
    "list               the docks and the detectors, and where each lies\n"
    "lift N             take the detector off dock N into the box\n"
    "lay N SERIAL       lay detector SERIAL from the box on the empty dock N\n"
    "swap N SERIAL      take the detector off dock N and lay SERIAL there\n"
    "unplug N           pull dock N out of the computer\n"
    "plug N             plug dock N in again\n"
    "add                plug in a new dock\n"
    "gas N GAS VALUE    the detector on dock N in test gas: O2 (% vol), CO, H2S (ppm), CH4 (% vol)\n"
    "gas N air          the detector on dock N back in clean air\n"
    "help               this list";

// The most a test gas may be, per channel (O2, CO, H2S, CH4), in its units.
constexpr double kGasLimit[4] = {100.0, 10000.0, 10000.0, 100.0};
// The index is the channel number passed to setTestGas and also the index into kGasLimit, so both
// arrays must keep one order. The names are in upper case because gas compares them with an
// upper-cased word.
const char* const kGasNames[4] = {"O2", "CO", "H2S", "CH4"};

std::string Error(const std::string& text)
{
    return SimBench::ErrorPrefix + text;
}

// A whole positive decimal number of at most nine digits; 0 for anything else.
uint32_t Number(const std::string& word)
{
    // Nine digits reach at most 999999999, which fits both uint32_t and int, so callers may cast
    // freely. Signs are refused, and "0" gives the same 0 as bad input. The unsigned char
    // parameter matters: isdigit is undefined for the negative values that UTF-8 bytes can have as
    // plain char.
    if (word.empty() || word.size() > 9 || !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return uint32_t(std::strtoul(word.c_str(), nullptr, 10));
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

SimBench::SimBench(int dockCount)
    : m_station(CreateSimulatedDockStation(dockCount))
{
    m_docks = m_station->pluggedDocks();
    for (const std::shared_ptr<SimDock>& dock : m_docks) {
        std::shared_ptr<SimTag> tag = dock->tag();
        // A tag whose firmware is not a SimDetectorBoard is left out of m_detectors, and the
        // searches by tag or serial number do not find it.
        auto board = tag ? std::dynamic_pointer_cast<SimDetectorBoard>(tag->firmware()) : nullptr;
        if (board)
            m_detectors.push_back({tag, board});
    }
    // The boxed detectors join the same list as the docked ones; there is no separate container
    // for the box.
    for (SimBoxDetector& boxed : SimDetectorBox::Make())
        m_detectors.push_back({boxed.tag, boxed.board});
}

bool SimBench::IsError(const std::string& answer)
{
    // With start position 0 rfind can match only at the very beginning, so this is a test for a
    // prefix that does not search the rest of the answer.
    return answer.rfind(ErrorPrefix, 0) == 0;
}

std::string SimBench::execute(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Reading by >> drops runs of blanks and a carriage return at the end of the line.
    for (std::string word; in >> word;)
        words.push_back(word);
    // Has to come before words[0] is read and before the count below, which would wrap round for
    // an empty list.
    if (words.empty())
        return Error("no command; \"help\" lists them");
    const std::string& command = words[0];
    const size_t arguments = words.size() - 1;
    auto usage = [](const char* form) { return Error(std::string("usage: ") + form); };

    // Taken after the parsing, which uses only local data, and held to the end, so a command with
    // several steps such as swap is seen by others as one. The mutex is not recursive: a handler
    // must not call execute, detector, dock or listing.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (command == "help" && arguments == 0)
        return kHelp;
    if (command == "list" && arguments == 0)
        return ListText(listed());
    if (command == "add" && arguments == 0)
        return add();
    if (command == "lift" || command == "unplug" || command == "plug") {
        if (arguments != 1 || Number(words[1]) == 0)
            return usage((command + " N (a dock's number)").c_str());
        // Number is called again instead of keeping its result; the check above has already ruled
        // out 0.
        const int number = int(Number(words[1]));
        return command == "lift" ? lift(number) : command == "unplug" ? unplug(number) : plug(number);
    }
    if (command == "lay" || command == "swap") {
        if (arguments != 2 || Number(words[1]) == 0 || Number(words[2]) == 0)
            return usage((command + " N SERIAL (a dock's number, a detector's serial number)").c_str());
        const int number = int(Number(words[1]));
        return command == "lay" ? lay(number, Number(words[2])) : swap(number, Number(words[2]));
    }
    if (command == "gas") {
        // Two arguments are enough only for "air": "gas 1 O2" gets the usage text, since a
        // concentration is missing.
        if ((arguments != 2 && arguments != 3) || Number(words[1]) == 0 || (arguments == 2 && words[2] != "air"))
            return usage("gas N GAS VALUE, or gas N air");
        return gas(int(Number(words[1])), words[2], arguments == 3 ? words[3] : std::string());
    }
    // Reached when a known command has surplus words: "list 3" is answered with its usage and not
    // as an unknown command.
    if (command == "help" || command == "list" || command == "add")
        return usage(command.c_str());
    return Error("unknown command \"" + command + "\"; \"help\" lists them");
}

std::shared_ptr<SimDetectorBoard> SimBench::detector(uint32_t serialNumber) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Detector* found = findDetector(serialNumber);
    // The board is shared with the caller and outlives the lock; the Detector pointer itself
    // points into m_detectors and must not leave this method.
    return found ? found->board : nullptr;
}

std::shared_ptr<SimDock> SimBench::dock(int number) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findDock(number);
}

SimBenchListing SimBench::listing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The result is a copy, so the caller can read it without the lock while the bench changes.
    return listed();
}

SimBenchListing SimBench::listed() const
{
    SimBenchListing listing;
    for (const std::shared_ptr<SimDock>& dock : m_docks) {
        const Detector* lying = lyingOn(*dock);
        listing.docks.push_back({dock->number(), dock->isPlugged(),
                                 lying ? std::optional<uint32_t>(SerialOf(*lying)) : std::nullopt});
    }
    for (const Detector& detector : m_detectors) {
        const std::shared_ptr<SimDock> dock = whereLies(detector);
        // Dock 0 stands for the box. It cannot be mistaken for a dock named in a command, because
        // execute refuses the number 0.
        listing.detectors.push_back({SerialOf(detector), dock ? dock->number() : 0,
                                     SimDetectorBox::Describe(*detector.board->detector())});
    }
    return listing;
}

std::string SimBench::ListText(const SimBenchListing& listing)
{
    std::string text;
    for (const SimBenchListing::Dock& dock : listing.docks) {
        text += "dock " + std::to_string(dock.number) + (dock.plugged ? ": plugged in, " : ": unplugged, ")
            + (dock.detector ? std::to_string(*dock.detector) + " lies on it" : std::string("empty")) + "\n";
    }
    for (const SimBenchListing::Detector& detector : listing.detectors) {
        text += std::to_string(detector.serialNumber) + ": "
            + (detector.dock != 0 ? "on dock " + std::to_string(detector.dock) : std::string("in the box")) + "; "
            + detector.description + "\n";
    }
    // Takes off the last line break. The test is needed because pop_back on an empty string is
    // undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string SimBench::lift(int number)
{
    const std::shared_ptr<SimDock> dock = findDock(number);
    if (!dock)
        return Error("there is no dock " + std::to_string(number));
    const Detector* lying = lyingOn(*dock);
    if (!lying)
        return Error("nothing lies on dock " + std::to_string(number));
    const uint32_t serial = SerialOf(*lying);
    // Out of the hose's gas with it.
    for (int channel = 0; channel < 4; ++channel)
        lying->board->setTestGas(channel, -1);
    // Once the tag is off the dock, whereLies finds no dock for it, and that alone puts the
    // detector in the box. An unplugged dock is not refused here.
    dock->lift();
    return std::to_string(serial) + " lifted off dock " + std::to_string(number) + " into the box";
}

// The checks that lay and swap share. An empty string means success, and only then are both dock
// and detector set; after an error one of them may be null. Whether something already lies on the
// dock is left to the callers, which treat that case differently.
std::string SimBench::layable(int number, uint32_t serialNumber, std::shared_ptr<SimDock>& dock,
                              const Detector*& detector) const
{
    dock = findDock(number);
    if (!dock)
        return Error("there is no dock " + std::to_string(number));
    detector = findDetector(serialNumber);
    if (!detector)
        return Error("there is no detector " + std::to_string(serialNumber));
    // Keeps a detector on one dock at most. The target dock counts too: a swap of a detector with
    // itself is refused.
    if (const std::shared_ptr<SimDock> where = whereLies(*detector))
        return Error(std::to_string(serialNumber) + " lies on dock " + std::to_string(where->number()) + " already");
    return {};
}

std::string SimBench::lay(int number, uint32_t serialNumber)
{
    std::shared_ptr<SimDock> dock;
    const Detector* detector = nullptr;
    if (std::string error = layable(number, serialNumber, dock, detector); !error.empty())
        return error;
    if (const Detector* lying = lyingOn(*dock))
        return Error(std::to_string(SerialOf(*lying)) + " lies on dock " + std::to_string(number)
                     + "; lift it first, or swap");
    dock->lay(detector->tag);
    return std::to_string(serialNumber) + " laid on dock " + std::to_string(number);
}

std::string SimBench::swap(int number, uint32_t serialNumber)
{
    std::shared_ptr<SimDock> dock;
    const Detector* detector = nullptr;
    // All checks come before the lift, so a refused swap leaves the dock as it was.
    if (std::string error = layable(number, serialNumber, dock, detector); !error.empty())
        return error;
    std::string answer;
    // On an empty dock swap acts like lay and answers with one line, otherwise with two. The lift
    // cannot fail here: the dock and its detector were just found under the same lock.
    if (lyingOn(*dock))
        answer = lift(number) + "\n";
    dock->lay(detector->tag);
    return answer + std::to_string(serialNumber) + " laid on dock " + std::to_string(number);
}

std::string SimBench::unplug(int number)
{
    const std::shared_ptr<SimDock> dock = findDock(number);
    if (!dock)
        return Error("there is no dock " + std::to_string(number));
    if (!dock->isPlugged())
        return Error("dock " + std::to_string(number) + " is unplugged already");
    // The dock stays in m_docks, so list still shows it and plug can find it by its number.
    m_station->unplug(dock);
    return "dock " + std::to_string(number) + " unplugged";
}

std::string SimBench::plug(int number)
{
    const std::shared_ptr<SimDock> dock = findDock(number);
    if (!dock)
        return Error("there is no dock " + std::to_string(number) + "; \"add\" plugs in a new one");
    if (dock->isPlugged())
        return Error("dock " + std::to_string(number) + " is plugged in already");
    m_station->plug(dock);
    return "dock " + std::to_string(number) + " plugged in";
}

std::string SimBench::add()
{
    const std::shared_ptr<SimDock> dock = m_station->plugDock();
    // Without this entry the new dock would exist in the station, but no command could reach it.
    m_docks.push_back(dock);
    return "dock " + std::to_string(dock->number()) + " plugged in, empty";
}

std::string SimBench::gas(int number, const std::string& name, const std::string& value)
{
    const std::shared_ptr<SimDock> dock = findDock(number);
    if (!dock)
        return Error("there is no dock " + std::to_string(number));
    const Detector* lying = lyingOn(*dock);
    if (!lying)
        return Error("nothing lies on dock " + std::to_string(number));
    const std::string serial = std::to_string(SerialOf(*lying));
    // Compared as typed, before the upper-casing: "air" has to be in lower case, while "ch4" is
    // accepted for CH4.
    if (name == "air") {
        for (int channel = 0; channel < 4; ++channel)
            lying->board->setTestGas(channel, -1);
        return serial + " on dock " + std::to_string(number) + " in clean air";
    }
    const std::string gasName = Upper(name);
    const auto it = std::find(std::begin(kGasNames), std::end(kGasNames), gasName);
    if (it == std::end(kGasNames))
        return Error("unknown gas \"" + name + "\"; O2, CO, H2S or CH4");
    // The place in the array is the channel: "h2s" becomes H2S, found at index 2, so channel 2
    // with a limit of 10000.
    const int channel = int(it - std::begin(kGasNames));
    // One form whatever the desktop's locale, as a script writes it: digits with a '.' before
    // the fraction ("12.5"); a ',' is refused like any other character.
    double concentration = -1;
    const char* const last = value.data() + value.size();
    const auto [end, failure] = std::from_chars(value.data(), last, concentration, std::chars_format::fixed);
    // The end test refuses whatever follows the number: "12,5" stops at the comma and "1e3" at the
    // letter, as the fixed format takes no exponent. The negated comparison also catches "nan",
    // which from_chars accepts and for which a plain "< 0" would be false; "inf" fails at the
    // limit.
    if (value.empty() || failure != std::errc() || end != last || !(concentration >= 0) || concentration > kGasLimit[channel])
        return Error("\"" + value + "\" is no concentration of " + gasName + " (0 to "
                     + std::to_string(int(kGasLimit[channel])) + "), written with '.' before a fraction");
    // Sets this channel alone. Gases given one after another add up to a mixture until "air" or a
    // lift clears all four channels.
    lying->board->setTestGas(channel, concentration);
    return serial + " on dock " + std::to_string(number) + " in " + value + " " + gasName;
}

std::shared_ptr<SimDock> SimBench::findDock(int number) const
{
    for (const std::shared_ptr<SimDock>& dock : m_docks) {
        if (dock->number() == number)
            return dock;
    }
    return nullptr;
}

const SimBench::Detector* SimBench::findDetector(uint32_t serialNumber) const
{
    for (const Detector& detector : m_detectors) {
        if (SerialOf(detector) == serialNumber)
            return &detector;
    }
    return nullptr;
}

// Matches by the identity of the tag object, not by serial number. The null test makes an empty
// dock give nullptr.
const SimBench::Detector* SimBench::lyingOn(const SimDock& dock) const
{
    const std::shared_ptr<SimTag> tag = dock.tag();
    for (const Detector& detector : m_detectors) {
        if (tag && detector.tag == tag)
            return &detector;
    }
    return nullptr;
}

std::shared_ptr<SimDock> SimBench::whereLies(const Detector& detector) const
{
    for (const std::shared_ptr<SimDock>& dock : m_docks) {
        // Relies on detector.tag not being null: an empty dock's tag is null, and the two would
        // compare equal.
        if (dock->tag() == detector.tag)
            return dock;
    }
    return nullptr;
}

uint32_t SimBench::SerialOf(const Detector& detector)
{
    // Read from the board at each call and not kept beside it, so searches and listings follow the
    // identity the detector has at that moment.
    return detector.board->detector()->identity().serialNumber;
}
