// The stop of a lost missile: Enter once the missile has been out of the field for the
// wait, in a flight that hits nothing to its end, and only where the small explosion it
// sets off draws nothing (it goes off beyond the screen's edge), so a stop never marks
// the field or the score rows.
#include "opponent/stop.h"

#include <algorithm>

namespace {

constexpr int retryPolls = 46;   // a stop that would show waits half a second more
constexpr int mostTries = 5;     // trial flights with Enter, after the whole one

// The first poll from `from` on at which the missile has been out of the field for
// `wait` polls in a row; 0 if there is none.
int goneFor(const ShotResult& flight, int wait, int from)
{
    for (const auto& [first, last] : flight.away) {
        const int at = std::max(first + wait - 1, from);
        if (at <= last)
            return at;
    }
    return 0;
}

}  // namespace

StopSearch startStopSearch(const Shot& shot, int pollsAfterGone)
{
    StopSearch search;
    search.shot = shot;
    search.afterGone = pollsAfterGone;
    return search;
}

bool continueStopSearch(StopSearch& search)
{
    if (search.done)
        return true;
    if (search.tries++ == 0) {
        // A flight that ends on a planet or a ship ends on its last step in the field;
        // one that strays or runs out of gas hits nothing, even where it comes back into
        // the field on its way, and may be stopped once it has been away for the wait.
        search.flight = tryShot(search.shot);
        const bool lost = search.flight.lastSeen < search.flight.polls;
        search.candidate = lost ? goneFor(search.flight, search.afterGone, 1) : 0;
    } else {
        const ShotResult stopped = tryShot(search.shot, 0, search.candidate);
        if (stopped.polls == search.candidate && stopped.screen == stopped.enterScreen)
            search.at = search.candidate;
        else
            search.candidate = goneFor(search.flight, search.afterGone, search.candidate + retryPolls);
    }
    // The last poll of a flight that ends by itself waits for a key: no stop there.
    search.done = search.at != 0 || search.candidate == 0 || search.tries > mostTries ||
                  search.candidate >= search.flight.polls;
    return search.done;
}
