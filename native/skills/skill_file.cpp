/*
 * Splits SKILL.md text into front matter and body, and composes such text from a name, a
 * description and a prompt. Reading goes through libyaml's event stream: read_frontmatter walks
 * the top-level mapping, EventReader reduces each key and value to a Node, and the known keys fill
 * the record. A syntax error, a repeated known key or a known key with a value of the wrong kind
 * discards the whole front matter, not just one field. Writing chooses between plain and quoted
 * form so that valid text reads back unchanged.
 */
#include "skills/skill_file.h"

#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <unicode/utf8.h>
#include <yaml.h>

#include "core/unicode.h"

namespace zorva::skills {

namespace {

// Deeper front matters are refused (and read as the default record) so that nesting cannot
// exhaust the stack.
constexpr int kMaxYamlDepth = 64;

// Finds the start by pointer difference, which needs trim_white_space to return a view into the
// same text.
std::string_view trim_start(std::string_view text)
{
    std::string_view trimmed = core::trim_white_space(text);
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// What remains of a YAML node after reading. For a sequence or mapping only the kind is set, as no
// known key takes one.
struct Node {
    enum class Kind { Scalar, Sequence, Mapping } kind = Kind::Scalar;
    std::string value;
    // Written without quotes or block style. Only such a scalar can stand for null or a boolean;
    // "true" in quotes is text.
    bool plain = false;
    std::string tag;
};

// Owns the libyaml parser and at most one event at a time. Each call of next() frees the event
// before it, so pointers into an event must be copied or used up before the next call.
class EventReader {
public:
    // libyaml keeps a pointer to the input and does not copy it, so the text must outlive the
    // reader.
    explicit EventReader(std::string_view text)
    {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(
            &m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventReader()
    {
        if (m_has_event)
            yaml_event_delete(&m_event);
        yaml_parser_delete(&m_parser);
    }
    // A copy would free the same parser and event twice.
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The next event, or nullptr on a syntax error.
    const yaml_event_t* next()
    {
        if (m_has_event)
            yaml_event_delete(&m_event);
        m_has_event = yaml_parser_parse(&m_parser, &m_event) != 0;
        return m_has_event ? &m_event : nullptr;
    }

    // Reads one node whose first event is current; collections are walked and only their kind is
    // kept. nullopt on any failure.
    std::optional<Node> node(int depth)
    {
        if (depth > kMaxYamlDepth)
            return std::nullopt;
        // This refers to the reader's one event slot, whose content changes with each next(). The
        // collection branch therefore takes the kind, anchor and end type before it reads on.
        const yaml_event_t& event = m_event;
        Node result;
        const yaml_char_t* anchor = nullptr;
        switch (event.type) {
        case YAML_ALIAS_EVENT: {
            // An alias yields a copy of the node kept under its anchor: in "name: &a Notes"
            // followed by "description: *a", the description reads as Notes. An anchor not yet
            // stored fails.
            auto found = m_anchors.find(reinterpret_cast<const char*>(event.data.alias.anchor));
            if (found == m_anchors.end())
                return std::nullopt;
            return found->second;
        }
        case YAML_SCALAR_EVENT:
            result.value.assign(
                reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
            result.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            if (event.data.scalar.tag)
                result.tag = reinterpret_cast<const char*>(event.data.scalar.tag);
            anchor = event.data.scalar.anchor;
            break;
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
            bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
            result.kind = sequence ? Node::Kind::Sequence : Node::Kind::Mapping;
            anchor = sequence ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
            // The anchor's characters belong to the start event, which the first next() below
            // frees, so the name is copied now.
            std::optional<std::string> anchor_name;
            if (anchor)
                anchor_name = reinterpret_cast<const char*>(anchor);
            auto end_type = sequence ? YAML_SEQUENCE_END_EVENT : YAML_MAPPING_END_EVENT;
            for (;;) {
                const yaml_event_t* inner = next();
                if (!inner)
                    return std::nullopt;
                if (inner->type == end_type)
                    break;
                // A nested collection consumes its own end event, so an end event seen by this
                // loop closes this collection. Keys and values of a mapping are walked alike, one
                // node each.
                if (!node(depth + 1))
                    return std::nullopt;
            }
            // Stored only after the end, so an alias to a collection from inside itself finds
            // nothing and fails instead of recursing.
            if (anchor_name)
                m_anchors[*anchor_name] = result;
            return result;
        }
        // An end event or a stream event where a node should begin.
        default:
            return std::nullopt;
        }
        if (anchor)
            m_anchors[reinterpret_cast<const char*>(anchor)] = result;
        return result;
    }

    const yaml_event_t& current() const { return m_event; }

private:
    yaml_parser_t m_parser {};
    yaml_event_t m_event {};
    bool m_has_event = false;
    std::map<std::string, Node> m_anchors;
};

// Quoted or tagged scalars do not count: a plain ~ is null, but "~" in quotes is text.
bool is_null_word(const Node& node)
{
    return node.kind == Node::Kind::Scalar && node.plain && node.tag.empty()
        && (node.value.empty() || node.value == "~" || node.value == "null" || node.value == "Null"
            || node.value == "NULL");
}

// Takes scalars of whatever style or tag, without looking for null: "model: 4" gives the text 4,
// "model:" gives empty text and "model: ~" gives the text ~.
bool read_text(const Node& node, std::string& out)
{
    if (node.kind != Node::Kind::Scalar)
        return false;
    out = node.value;
    return true;
}

// Words such as yes and on are refused, as are quoted values; out is then left unchanged.
bool read_bool(const Node& node, bool& out)
{
    if (node.kind != Node::Kind::Scalar || !node.plain)
        return false;
    if (!node.tag.empty() && node.tag != "tag:yaml.org,2002:bool")
        return false;
    if (node.value == "true" || node.value == "True" || node.value == "TRUE")
        out = true;
    else if (node.value == "false" || node.value == "False" || node.value == "FALSE")
        out = false;
    else
        return false;
    return true;
}

// Expects exactly one document whose root is a mapping or a null word; a null root gives the
// default record. nullopt tells the caller to discard everything read so far.
std::optional<SkillFrontmatter> read_frontmatter(std::string_view yaml)
{
    EventReader reader(yaml);
    const yaml_event_t* event = reader.next();
    if (!event || event->type != YAML_STREAM_START_EVENT)
        return std::nullopt;
    event = reader.next();
    if (!event || event->type != YAML_DOCUMENT_START_EVENT)
        return std::nullopt; // no document at all
    event = reader.next();
    if (!event)
        return std::nullopt;
    SkillFrontmatter record;
    if (event->type == YAML_MAPPING_START_EVENT) {
        std::map<std::string, bool> seen;
        for (;;) {
            event = reader.next();
            if (!event)
                return std::nullopt;
            if (event->type == YAML_MAPPING_END_EVENT)
                break;
            // The loop has already moved to the key's first event, which node() expects to be
            // current; the value needs a next() of its own.
            auto key = reader.node(1);
            if (!key)
                return std::nullopt;
            if (!reader.next())
                return std::nullopt;
            auto value = reader.node(1);
            if (!value)
                return std::nullopt;
            // The value has been read by now, so skipping the pair leaves the reader in place for
            // the next one.
            if (key->kind != Node::Kind::Scalar)
                continue;
            const std::string& name = key->value;
            struct Text {
                std::string_view key;
                std::string SkillFrontmatter::*member;
            };
            static constexpr Text texts[] = {
                { "name", &SkillFrontmatter::name },
                { "description", &SkillFrontmatter::description },
                { "allowed-tools", &SkillFrontmatter::allowed_tools },
                { "model", &SkillFrontmatter::model },
                { "context", &SkillFrontmatter::context },
                { "agent", &SkillFrontmatter::agent },
                { "argument-hint", &SkillFrontmatter::argument_hint },
            };
            // Only known keys are remembered in seen, so an unknown key may repeat, while a second
            // "name" refuses the front matter.
            bool known = false;
            for (const auto& text : texts) {
                if (name != text.key)
                    continue;
                known = true;
                if (seen[name] || !read_text(*value, record.*(text.member)))
                    return std::nullopt;
            }
            if (name == "disable-model-invocation" || name == "user-invocable") {
                known = true;
                bool& member
                    = name == "user-invocable" ? record.user_invocable : record.disable_model_invocation;
                if (seen[name] || !read_bool(*value, member))
                    return std::nullopt;
            }
            if (known)
                seen[name] = true;
        }
    } else {
        auto root = reader.node(0);
        if (!root || !is_null_word(*root))
            return std::nullopt;
    }
    event = reader.next();
    if (!event || event->type != YAML_DOCUMENT_END_EVENT)
        return std::nullopt;
    event = reader.next();
    if (!event || event->type != YAML_STREAM_END_EVENT)
        return std::nullopt; // a second document
    return record;
}

// Characters that YAML takes as an indicator at the start of a plain value.
constexpr std::string_view kLeadingIndicators = "-?:,[]{}#&*!|>'\"%@`";

// Characters libyaml refuses in its input, and line breaks and tabs, which would change the value.
bool needs_escape(UChar32 c)
{
    if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
        return true;
    if (c >= 0x80 && c < 0xA0)
        return true;
    return c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

// For "---\nname: Notes\n---\n\nHello", r starts at "name" and closing is 11; the YAML is "name:
// Notes", and the body starts from 15, past the marker, and trims to "Hello". Without an opening
// marker the trimmed text is all body; without a closing one the rest is all YAML and the body is
// empty.
ParsedSkill parse_skill_md(std::string_view text)
{
    std::string_view t = core::trim_white_space(text);
    if (!t.starts_with("---"))
        return { SkillFrontmatter {}, std::string(t) };
    std::string_view r = trim_start(t.substr(3));
    std::string_view yaml;
    std::string_view body;
    auto closing = r.find("\n---");
    if (closing != std::string_view::npos) {
        yaml = core::trim_white_space(r.substr(0, closing));
        body = trim_start(r.substr(closing + 4));
    } else {
        yaml = core::trim_white_space(r);
    }
    auto frontmatter = read_frontmatter(yaml);
    return { frontmatter.value_or(SkillFrontmatter {}), std::string(body) };
}

std::string yaml_value_text(std::string_view value)
{
    // "C# tips" stays plain, since its # follows no space and does not lead. "#1 tips" and "Notes:
    // daily" are quoted, as YAML would see a comment and a nested mapping.
    bool plain = value.empty() || kLeadingIndicators.find(value.front()) == std::string_view::npos;
    if (plain
        && (value.find(": ") != std::string_view::npos || value.find(" #") != std::string_view::npos
            || value.ends_with(":")))
        plain = false;
    if (plain && !core::is_valid_utf8(value))
        plain = false;
    std::size_t index = 0;
    while (plain && index < value.size()) {
        UChar32 c;
        U8_NEXT(value.data(), index, value.size(), c);
        if (c < 0 || needs_escape(c))
            plain = false;
    }
    if (plain)
        return std::string(value);

    std::string quoted = "\"";
    // Ill-formed bytes cannot stand in YAML, so such a value is written in its lossy form and does
    // not read back byte for byte.
    std::string text = core::is_valid_utf8(value) ? std::string(value) : core::lossy_utf8(value);
    index = 0;
    while (index < text.size()) {
        std::size_t start = index;
        UChar32 c;
        U8_NEXT(text.data(), index, text.size(), c);
        if (c == '"')
            quoted += "\\\"";
        else if (c == '\\')
            quoted += "\\\\";
        else if (c == '\n')
            quoted += "\\n";
        else if (c == '\t')
            quoted += "\\t";
        else if (c == '\r')
            quoted += "\\r";
        else if (c >= 0 && needs_escape(c))
            quoted += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        else
            quoted.append(text, start, index - start);
    }
    quoted += '"';
    return quoted;
}

// A line break in a value is written as an escape, so the first "\n---" after the opening is the
// closing marker, and a "---" line inside the prompt stays part of the body.
std::string compose_skill_md(std::string_view name, std::string_view description, std::string_view prompt)
{
    return fmt::format("---\nname: {}\ndescription: {}\n---\n\n{}", yaml_value_text(name),
        yaml_value_text(description), prompt);
}

} // namespace zorva::skills
