#pragma once

#include <memory>
#include <string>

#include "golden/exchange_record.h"
#include "support/emulator_process.h"

namespace tolvik::test {

// A tolvik-emu of a golden case: answering at once, its terminal also at `link`, its
// transcript kept, and the exchanges of each stretch of the case told one by one.
class ProgrammerOnLine {
public:
    ProgrammerOnLine(const ProgrammerSetup& setup, std::string link, std::string transcriptPath);

    // Empty when the emulator did not start.
    const std::string& device() const { return m_emulator->device(); }
    const std::string& link() const { return m_link; }
    const ProgrammerSetup& setup() const { return m_setup; }

    // Once the program has closed the port: the exchanges since the last call, after the
    // programmer has heard all of them. Fails the test when they do not come.
    std::string exchanges();

    // Empty, or why the exchanges are not to be trusted.
    const std::string& problem() const { return m_record.problem(); }

private:
    ProgrammerSetup m_setup;
    std::string m_link;
    std::string m_transcriptPath;
    std::unique_ptr<EmulatorProcess> m_emulator;
    ExchangeRecord m_record;
};

}  // namespace tolvik::test
