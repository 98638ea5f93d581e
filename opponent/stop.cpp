// The stop of a lost missile: Enter once the missile can hit nothing more, and only where
// the small explosion it sets off leaves the screen as the flight alone would (it fell
// off the screen or on empty space), so a stop never marks the field or the score rows.
#include "opponent/stop.h"

namespace {

constexpr int retryPolls = 46;   // a stop that would show waits half a second more
constexpr int mostTries = 5;     // trial flights: the whole one, then at most four with Enter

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
        // After its last step in the field the missile hits nothing: it flies out of the
        // field (or out of gas) unseen. One that ends in the field needs no stop.
        search.flight = tryShot(search.shot);
        search.candidate = search.flight.lastSeen + search.afterGone;
    } else {
        const ShotResult stopped = tryShot(search.shot, 0, search.candidate);
        if (stopped.polls == search.candidate && stopped.screen == search.flight.screen)
            search.at = search.candidate;
        search.candidate += retryPolls;
    }
    // The last poll of a flight that ends by itself waits for a key: no stop there.
    search.done = search.at != 0 || search.tries > mostTries || search.candidate >= search.flight.polls;
    return search.done;
}
