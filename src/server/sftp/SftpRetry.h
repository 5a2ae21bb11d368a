#pragma once

#include <QByteArray>

#include <optional>

// A call whose reply was lost (the session died after the request left) may have taken effect on
// the server. Before it is made again on the reopened session, what is there now decides: a
// repeated rename could report failure for a rename that happened, or move a file another run
// put under the old name meanwhile; a repeated exclusive create meets its own file.
enum class LostReply {
    Repeat, // nothing happened: the call is made again
    Done,   // the call took effect before its reply was lost
    Failed, // the server holds something else, or cannot tell: the call failed
};

// A rename of "from" to "to", from whether each name is there now (no value: could not be told).
// Done when from is gone and to is there; repeated while from is there and to is not.
LostReply JudgeLostRename(std::optional<bool> fromThere, std::optional<bool> toThere);

// An exclusive create of content, from what the name holds now (no value: missing; lookedUp false:
// could not be told). Done when it holds exactly content: for a lock, this run's own id, so the
// lock is this run's. Repeated when the name is missing.
LostReply JudgeLostCreate(bool lookedUp, const std::optional<QByteArray>& found, const QByteArray& content);

// A removal: done when the name is gone.
LostReply JudgeLostRemove(std::optional<bool> there);
