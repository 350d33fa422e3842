#include "keyboard/outgoing_keys.h"

#include "keyboard/key_translation.h"

#include <utility>

namespace dorvik {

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
    if (!inputClosed_ && queued_.empty() && stage_.AllTaken()) {
        input.Close();
        inputClosed_ = true;
    }
}

} // namespace dorvik
