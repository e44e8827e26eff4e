/*
 * Passes each call on to the wrapped link, noting the kind of the last non-empty text sent; a wait
 * that fails copies that kind to m_unanswered, where later answered waits leave it.
 */
#include "cli/watched_link.h"

#include "link/protocol.h"

namespace tolvik::cli {

void WatchedLink::SendText(std::string_view text) {
    if (!text.empty()) {
        m_lastSent = text.front() == CAN  ? Unanswered::Frame
                     : text == std::string_view(&XOFF, 1) ? Unanswered::Closing
                                                          : Unanswered::DataByte;
    }
    m_link.SendText(text);
}

bool WatchedLink::WaitForText(std::string_view sequence, int timeoutTicks) {
    const bool answered = m_link.WaitForText(sequence, timeoutTicks);
    if (!answered) m_unanswered = m_lastSent;
    return answered;
}

}  // namespace tolvik::cli
