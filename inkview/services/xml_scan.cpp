/*
 * Walks the text once, from one "<" to the next, skipping markup that is not a start tag and
 * counting "=" signs inside each start tag.
 */
#include "services/xml_scan.h"

namespace inkview::services {

bool has_crowded_start_tag(std::string_view text)
{
    std::size_t at = 0;
    // A construct that is never closed moves the place to the end of the text, which ends the
    // scan.
    const auto skip_past = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) skip_past("-->");
        else if (rest.starts_with("<![CDATA[")) skip_past("]]>");
        else if (rest.starts_with("<?")) skip_past("?>");
        else if (rest.starts_with("<!") || rest.starts_with("</")) skip_past(">");
        else {
            std::size_t equals = 0;
            for (++at; at < text.size() && text[at] != '>'; ++at) {
                if (text[at] == '"' || text[at] == '\'') {
                    const std::size_t close = text.find(text[at], at + 1);
                    if (close == std::string_view::npos) return false; // the parser refuses it
                    // Jumping to the closing quote keeps a ">" or "=" inside a value from
                    // counting: a="x>y=z" adds one.
                    at = close;
                } else if (text[at] == '=' && ++equals > max_start_tag_attributes) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace inkview::services
