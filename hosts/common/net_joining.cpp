// Joining a hosted game: the messages of the caller's handshake and what they answer.
#include "hosts/common/net_joining.h"

#include "platform/replay_format.h"
#include "platform/sha256.h"

// Runs the caller's handshake one message at a time, leaving the sending to its user. The stage
// moves from hello to header to joined, and a non-empty why ends it for good. The channel's
// context moves in step with the host's: empty for the hello, the host's nonce for the join, then
// both nonces joined together.
std::string netVersionText(const std::string& program, int protocol)
{
    return "Kessomar II " + program + " (network protocol " + std::to_string(protocol) + ")";
}

std::string netProgramIn(const std::string& bytes)
{
    // Searches the raw bytes, so it works on a message that does not decode. The 9 skips the
    // newline, "program" and the space; "\nprogram 1.2\n" gives "1.2".
    const size_t at = bytes.find("\nprogram ");
    if (at == std::string::npos)
        return "of unknown version";
    std::string version = bytes.substr(at + 9, 40);
    version = version.substr(0, version.find('\n'));
    for (char& c : version)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F)
            c = '?';
    return version;
}

NetJoining::NetJoining(const Invitation& invitation, NetSide role)
    : secret(invitation.secret), role(role), link(role, invitation.secret)
{
    link.setContext("");
}

std::string NetJoining::take(const std::string& bytes)
{
    if (!why.empty() || stage == Joined)
        return "";
    const std::string here = netVersionText(programVersion(), netProtocolVersion);
    if (stage == AwaitingHello) {
        NetDecode hello = link.open(bytes);
        // Checked before the message itself: a hello of another protocol may not decode, and the
        // reason should then name the versions.
        if (hello.peerProtocol != netProtocolVersion) {
            why = "the host runs " + netVersionText(netProgramIn(bytes), hello.peerProtocol) + "; this program is " +
                  here;
            return "";
        }
        if (!hello.message || hello.message->kind != NetKind::Hello) {
            why = hello.error.find("code does not match") != std::string::npos
                      ? "the host does not hold this invitation's secret (is the invitation copied whole?)"
                      : "the host's hello does not read: " + hello.error;
            return "";
        }
        hostNonce = hello.message->nonce;
        // Set before the version check, so that a refusal too is sealed under the host's nonce.
        link.setContext(hostNonce);
        if (hello.message->program != programVersion()) {
            why = "the host runs " + netVersionText(hello.message->program, netProtocolVersion) +
                  "; this program is " + here;
            NetMessage refuse;
            refuse.kind = NetKind::Refuse;
            refuse.reason = why.substr(0, netLongestReason);
            return link.seal(refuse);
        }
        link.expectFrom(NetSide::Host);
        NetMessage join;
        join.kind = NetKind::Join;
        join.program = programVersion();
        join.nonce = hexBytes(randomToken(16));
        join.role = role;
        const std::string sealed = link.seal(join);
        // Only after sealing the join: the host learns this side's nonce from the join, so it
        // cannot open it under both.
        link.setContext(hostNonce + join.nonce);
        stage = AwaitingHeader;
        return sealed;
    }
    NetDecode d = link.open(bytes);
    if (!d.message) {
        // A refusal under the hello's context (the host did not take the join) still says why.
        NetDecode refusal = decodeNetMessage(bytes, secret, hostNonce);
        why = refusal.message && refusal.message->kind == NetKind::Refuse
                  ? "the host refused: " + refusal.message->reason
                  : "the host's answer does not read: " + d.error;
    } else if (d.message->kind == NetKind::Refuse) {
        why = "the host refused: " + d.message->reason;
    } else if (d.message->kind != NetKind::Header) {
        why = "the host did not send the game's start";
    } else {
        hostHeader = *d.message;
        stage = Joined;
    }
    return "";
}

bool netJoinRefusedForGood(const std::string& why)
{
    // Goes by the wording of the reasons set in take and in the link's own handshake, so a
    // reworded reason must still match here or redialling goes on.
    return why.rfind("the host refused", 0) == 0 || why.find("another game") != std::string::npos ||
           why.rfind("the host runs", 0) == 0 || why.find("secret") != std::string::npos;
}
