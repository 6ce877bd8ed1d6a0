// The walk is xmlNodeListGetString's with inline expansion: text and CDATA
// contents in sibling order, an entity reference replaced by the texts of
// its declaration's children (a reference to an undeclared entity by its
// own content), and element nodes passed over with their subtrees. It ends
// at the capacity; entity contents that add no bytes (elements only, empty
// entities nested deep) are held by a budget of nodes visited inside
// expansions instead.
#include "bounded_text.h"

#include <cstring>

#include <libxml/entities.h>

#include "fixed_text.h"

namespace bounded {
namespace {

Work work;

// The parser refuses entities nested deeper than this; a declaration that
// reaches itself again is never walked into.
constexpr int entity_depth_limit = 40;

// Nodes a value may visit inside entity expansions. A declaration's
// children are visited once per reference, so references that expand to
// nothing would otherwise repeat the visit without bound; a million visits
// take milliseconds.
constexpr std::size_t expansion_visit_limit = std::size_t{1} << 20;

class Collector {
public:
    explicit Collector(std::size_t capacity, Leading leading = Leading::kept)
        : capacity_(capacity), skip_space_(leading == Leading::space_skipped)
    {
        value_.text.reserve(capacity);
    }

    // Appends content, as xmlStrcat does: null adds nothing and leaves the
    // value absent, "" makes it present.
    void add(const xmlChar *content)
    {
        if (!content) return;
        value_.present = true;
        const char *bytes = reinterpret_cast<const char *>(content);
        if (skip_space_) {
            while (text::is_space(*bytes)) ++bytes;
            skip_space_ = *bytes == '\0';
        }
        const std::size_t room = capacity_ - value_.text.size();
        const std::size_t count = strnlen(bytes, room);
        value_.text.append(bytes, count);
        work.bytes_copied += count;
    }

    void walk(const xmlDoc *document, const xmlNode *list, int depth)
    {
        for (const xmlNode *node = list; node && !done(); node = node->next) {
            ++work.nodes_visited;
            if (depth > 0) ++expansion_visits_;
            switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: add(node->content); break;
            case XML_ENTITY_REF_NODE:
                if (const xmlEntity *entity = xmlGetDocEntity(document, node->name)) {
                    if (depth < entity_depth_limit) walk(document, entity->children, depth + 1);
                } else {
                    add(node->content);
                }
                break;
            default: break;
            }
        }
    }

    void mark_present() { value_.present = true; }
    Value take() { return std::move(value_); }

private:
    // Full, and known to be present (at capacity 0 the walk still looks
    // for the first text).
    bool done() const
    {
        return (value_.present && value_.text.size() >= capacity_) || expansion_visits_ >= expansion_visit_limit;
    }

    std::size_t capacity_;
    bool skip_space_; // until the first byte that is not white space
    std::size_t expansion_visits_ = 0;
    Value value_;
};

} // namespace

Value list_text(xmlDoc *document, const xmlNode *list, std::size_t capacity, Leading leading) noexcept
{
    Collector collector(capacity, leading);
    collector.walk(document, list, 0);
    return collector.take();
}

Value attribute_node(const xmlAttr *attribute, std::size_t capacity) noexcept
{
    Collector collector(capacity);
    collector.walk(attribute->doc, attribute->children, 0);
    collector.mark_present(); // an attribute without text is "", not null
    return collector.take();
}

Value attribute(const xmlNode *element, const char *name, std::size_t capacity) noexcept
{
    // xmlHasProp finds what xmlGetProp reads: the attribute itself, or the
    // internal subset's declaration when that gives a default.
    const xmlAttr *found = xmlHasProp(element, reinterpret_cast<const xmlChar *>(name));
    if (!found) return {};
    if (found->type != XML_ATTRIBUTE_DECL) return attribute_node(found, capacity);
    Collector collector(capacity);
    collector.add(reinterpret_cast<const xmlAttribute *>(found)->defaultValue);
    return collector.take();
}

Work work_done() noexcept { return work; }

} // namespace bounded
