// The computer opponent: plays red, green or both through the keyboard, typing its
// moves into the same key path as a person, at a person's pace.
#pragma once
#include <optional>
#include <string>
#include <vector>

enum class OpponentSides { None, Red, Green, Both };

constexpr int defaultOpponentLevel = 3;

// "red", "green" or "both", as the hosts' --opponent takes them.
inline std::optional<OpponentSides> parseOpponentSides(const std::string& text)
{
    if (text == "red")
        return OpponentSides::Red;
    if (text == "green")
        return OpponentSides::Green;
    if (text == "both")
        return OpponentSides::Both;
    return std::nullopt;
}

// 1 .. 5, as the hosts' --level takes it.
inline std::optional<int> parseOpponentLevel(const std::string& text)
{
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '5')
        return text[0] - '0';
    return std::nullopt;
}

// The computer takes the sides at level 1 (a beginner) .. 5 (its best aim); None leaves
// the keyboard to the players alone. Installs its key source on the platform.
void startOpponent(OpponentSides sides, int level);
void stopOpponent();

// The sides the computer plays now (Tab hands them over), and the same for a person to
// read beside the screen: "the computer plays red (level 3)", "" when it plays none.
OpponentSides opponentSides();
std::string opponentSummary();

// The opponent's answer to one poll: the host's key, or one of its own.
std::string opponentKey(const std::string& hostKey);

// The hand-over key: a side played by the computer goes back to a person, and the other
// way round. The game never reads it.
constexpr char handOverKey = '\t';

// One shot the computer fired, for the benchmark and the tests.
struct OpponentShot {
    std::string side;
    std::string angle, velocity;   // as typed
    double thinkingSeconds = 0;    // wall time of its search and of finding where to stop it
    long trialSteps = 0;           // steps its trial flights flew
    bool expectedHit = false;      // its own trial of the shot it fired hit
};
const std::vector<OpponentShot>& opponentShots();
