// Rebuilding libhyphen's state machine from compiled bytes: one HyphenDict
// a level and one HyphenState a state, whose strings and transitions point
// into the bytes themselves, which libhyphen only reads. Every offset is
// checked against the bytes before it is followed.
#include "text/compiled_hyphenation.h"

#include <cstring>
#include <vector>

#include <hyphen.h>

namespace inkview::hyphenation {

// Owns the HyphenDict and HyphenState arrays but not the strings and transitions they point to, so
// the compiled bytes must outlive it. The dictionaries also point into these vectors, which must
// not be resized once rebuild() has filled them.
struct Rebuilt {
    std::vector<HyphenDict> levels;
    std::vector<std::vector<HyphenState>> states;
};

// Defined here because the header only declares Rebuilt, and delete needs the complete type.
void RebuiltDeleter::operator()(Rebuilt *rebuilt) const { delete rebuilt; }

_HyphenDict *dictionary_of(Rebuilt &rebuilt) { return rebuilt.levels.data(); }

namespace {

class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    bool holds(std::uint32_t offset, std::size_t count, std::size_t size) const
    {
        // Dividing the room left avoids a product that could overflow: with 100 bytes, offset 40
        // and 24-byte records, 60 / 24 allows 2 records and refuses 3. The first test keeps the
        // subtraction from wrapping.
        return offset <= bytes_.size() && count <= (bytes_.size() - offset) / size;
    }

    template <typename Record> bool read(std::uint32_t offset, Record &record) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof record) return false;
        // Copied out, so the record's offset need not be aligned.
        std::memcpy(&record, bytes_.data() + offset, sizeof record);
        return true;
    }

    // A NUL-terminated string at offset; null for no_string, and `bad`
    // set when the offset or the string runs past the bytes.
    char *string(std::uint32_t offset, bool &bad) const
    {
        if (offset == no_string) return nullptr;
        if (offset >= bytes_.size() || !std::memchr(bytes_.data() + offset, 0, bytes_.size() - offset)) {
            bad = true;
            return nullptr;
        }
        // libhyphen's fields are not const; it never writes through them.
        return const_cast<char *>(reinterpret_cast<const char *>(bytes_.data() + offset));
    }

    // Points into the bytes instead of copying. Only the offset's alignment is checked, so the
    // bytes themselves must start at an address aligned for HyphenTrans.
    HyphenTrans *transitions(std::uint32_t offset, std::int32_t count, bool &bad) const
    {
        const std::size_t size = static_cast<std::size_t>(count) * sizeof(HyphenTrans);
        // A negative count makes size meaningless, so it is refused before size is compared.
        if (count < 0 || offset % alignof(HyphenTrans) != 0 || offset > bytes_.size() ||
            bytes_.size() - offset < size) {
            bad = true;
            return nullptr;
        }
        auto *first = const_cast<unsigned char *>(bytes_.data() + offset);
        return count == 0 ? nullptr : reinterpret_cast<HyphenTrans *>(first);
    }

private:
    std::span<const unsigned char> bytes_;
};

bool rebuild_level(const Reader &reader, const LevelRecord &level, HyphenDict &dict, std::vector<HyphenState> &states)
{
    // Every state record must lie inside the bytes before any is made.
    bool bad = level.num_states <= 0 ||
               !reader.holds(level.states, static_cast<std::size_t>(level.num_states), sizeof(StateRecord));
    dict = HyphenDict{};
    dict.lhmin = level.lhmin;
    dict.rhmin = level.rhmin;
    dict.clhmin = level.clhmin;
    dict.crhmin = level.crhmin;
    dict.nohyphen = reader.string(level.nohyphen, bad);
    dict.nohyphenl = level.nohyphenl;
    dict.num_states = level.num_states;
    std::memcpy(dict.cset, level.cset, sizeof level.cset);
    // A name filling the whole field would otherwise have no terminator.
    dict.cset[sizeof dict.cset - 1] = 0;
    dict.utf8 = level.utf8;
    // With a bad count or offset nothing is allocated for the states, the loop is skipped and the
    // level is refused.
    states.resize(bad ? 0 : static_cast<std::size_t>(level.num_states));
    for (std::size_t i = 0; i < states.size() && !bad; ++i) {
        StateRecord record;
        if (!reader.read(level.states + static_cast<std::uint32_t>(i * sizeof record), record)) return false;
        HyphenState &state = states[i];
        state.match = reader.string(record.match, bad);
        state.repl = reader.string(record.repl, bad);
        state.replindex = record.replindex;
        state.replcut = record.replcut;
        state.fallback_state = record.fallback_state;
        state.num_trans = record.num_trans;
        state.trans = reader.transitions(record.trans, record.num_trans, bad);
        // -1 is allowed as "no fallback"; with 5 states, -1 to 4 pass and 5 is refused.
        bad = bad || record.fallback_state < -1 || record.fallback_state >= level.num_states;
        // Testing bad first keeps the loop off transitions that were refused above. Unlike a
        // fallback, a target state cannot be -1.
        for (int t = 0; !bad && t < record.num_trans; ++t)
            bad = state.trans[t].new_state < 0 || state.trans[t].new_state >= level.num_states;
    }
    dict.states = states.data();
    return !bad;
}

} // namespace

// Collects the chain of level records first, so that both vectors get their final size before any
// pointer into them is taken.
RebuiltPtr rebuild(std::span<const unsigned char> bytes)
{
    const Reader reader(bytes);
    std::vector<LevelRecord> records;
    for (std::uint32_t offset = 0;;) {
        LevelRecord level;
        // A ninth level is refused, as is a record that runs past the bytes.
        if (records.size() == 8 || !reader.read(offset, level)) return nullptr;
        records.push_back(level);
        if (level.next == 0) break;
        // Offsets must grow along the chain, so it cannot loop: after a level at 5000, a next of
        // 5000 or 300 is refused.
        if (level.next <= offset) return nullptr;
        offset = level.next;
    }
    RebuiltPtr rebuilt(new Rebuilt);
    rebuilt->levels.resize(records.size());
    rebuilt->states.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!rebuild_level(reader, records[i], rebuilt->levels[i], rebuilt->states[i])) return nullptr;
        // Set after rebuild_level(), which resets the whole HyphenDict and would clear the link.
        rebuilt->levels[i].nextlevel = i + 1 < records.size() ? &rebuilt->levels[i + 1] : nullptr;
    }
    return rebuilt;
}

} // namespace inkview::hyphenation
