#pragma once

// One setup at a time on a computer: a second copy's start-up recovery would remove the first
// copy's staging folder in the middle of its extraction. True when this copy may go on; otherwise
// the user has been told that setup is already running, and the copy ends.
bool HoldSingleCopy();
