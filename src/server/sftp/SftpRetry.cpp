/*
 * Maps what the reopened session finds on the server to a verdict for a call whose reply was lost;
 * a look-up that could not be told always counts as Failed.
 */
#include "SftpRetry.h"

LostReply JudgeLostRename(std::optional<bool> fromThere, std::optional<bool> toThere) {
    if (!fromThere || !toThere)
        return LostReply::Failed;
    if (!*fromThere && *toThere)
        return LostReply::Done;
    if (*fromThere && !*toThere)
        return LostReply::Repeat;
    // Both names present, or both gone, fits neither outcome.
    return LostReply::Failed;
}

LostReply JudgeLostCreate(bool lookedUp, const std::optional<QByteArray>& found, const QByteArray& content) {
    if (!lookedUp)
        return LostReply::Failed;
    if (!found)
        return LostReply::Repeat;
    return *found == content ? LostReply::Done : LostReply::Failed;
}

LostReply JudgeLostRemove(std::optional<bool> there) {
    if (!there)
        return LostReply::Failed;
    return *there ? LostReply::Repeat : LostReply::Done;
}
