#include "keyboard/outgoing_keys.h"

#include "keyboard/key_translation.h"

#include <utility>

namespace dorvik {

// A continue is seen at the first take after it, as the hold sees it: a
// cut answer's rest had no chance to come while we were stopped.
KeyBatch OutgoingKeys::Take()
{
    if (!Taking()) {
        return {};
    }
    std::string keys = hold_.TakeKeys();
    if (const std::uint32_t continues = continues_(); continues != continuesSeen_) {
        continuesSeen_ = continues;
        answers_.Continued();
    }
    if (!answers_.Idle()) {
        keys = answers_.Filter(keys, hold_.EndedAtFullRead());
    }
    return WithHotKeys(std::move(keys));
}

void OutgoingKeys::Queue(std::string keys)
{
    TranslateKeys(keys);
    if (!keys.empty()) {
        queuedBytes_ += keys.size();
        queued_.push_back(std::move(keys));
    }
}

// A full pipe waits for the wait to say it has room. A write that fails
// otherwise (netcat has gone) drops its batch, as a pipe nobody reads would.
void OutgoingKeys::Send(TOutputPipeStream& input)
{
    while (!queued_.empty() && !inputFull_ && !inputClosed_) {
        std::string& batch = queued_.front();
        const std::size_t written = input.Write(batch);
        if (written == 0 && input.Full()) {
            inputFull_ = true;
            return;
        }
        const std::size_t sent = written == 0 ? batch.size() : written;
        queuedBytes_ -= sent;
        if (sent < batch.size()) {
            batch.erase(0, sent);
        } else {
            queued_.pop_front();
        }
    }
    if (!inputClosed_ && queued_.empty() && hold_.AllTaken()) {
        input.Close();
        inputClosed_ = true;
    }
}

} // namespace dorvik
