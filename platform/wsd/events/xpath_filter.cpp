/*
 * Checks a filter expression against a small XPath dialect and evaluates it on XML documents with
 * libxml2. Parsing bounds the length, cuts the text into tokens, runs a recursive descent over
 * them and then writes the expression anew from those tokens, without item prefixes. Only that
 * rewritten text is stored, so libxml2 evaluates just what the grammar accepted. For each
 * document, passes() parses the XML, removes the element namespaces so that unprefixed names
 * match, and takes the result as a boolean.
 */
#include "xpath_filter.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Bounds of what is taken: a filter is a short expression.
constexpr size_t longest_expression = 4096;
// Bounds the recursion through round brackets and not(): 32 levels are read, a 33rd is refused.
constexpr int deepest_nesting = 32;

// Keywords share a kind with names because the same word can be either: only its place in the
// grammar tells whether "and" joins terms or names an element.
enum class token_kind
{
    name,    // an NCName, or a keyword
    literal, // "..." or '...', quotes dropped
    symbol,  // ( ) [ ] , @ / // = != < <= > >= :
    end,
};

struct token
{
    token_kind kind;
    std::string text;
};

bool is_name_start(char c)
{
    return g_ascii_isalpha(c) || c == '_';
}

bool is_name_char(char c)
{
    return g_ascii_isalnum(c) || c == '_' || c == '-' || c == '.';
}

// Characters XML allows: XPath reads nothing else, not even in a literal.
bool holds_xml_characters_only(const std::string &text)
{
    // Must come first: g_utf8_get_char and g_utf8_next_char below need valid UTF-8. Validation
    // with a length also refuses a NUL inside the text, so the loop's end is the text's end.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (const char *at = text.c_str(); *at; at = g_utf8_next_char(at))
    {
        const gunichar c = g_utf8_get_char(at);
        if (!(c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
              (c >= 0x10000 && c <= 0x10FFFF)))
            return false;
    }
    return true;
}

// Cuts the text into tokens and closes the list with an end token. False means a character or an
// unclosed quote that no token allows; the tokens read so far are then of no use.
bool tokenize(const std::string &text, std::vector<token> *tokens)
{
    if (!holds_xml_characters_only(text))
        return false;
    size_t at = 0;
    while (at < text.size())
    {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            at++;
            continue;
        }
        if (c == '"' || c == '\'')
        {
            // XPath 1.0 literals have no escapes: one runs to the next quote of its own kind and
            // may hold the other kind.
            const size_t close = text.find(c, at + 1);
            if (close == std::string::npos)
                return false;
            tokens->push_back({token_kind::literal, text.substr(at + 1, close - at - 1)});
            at = close + 1;
            continue;
        }
        // The colon is not part of a name, so "tt:SimpleItem" gives three tokens, which lets
        // item_path drop the prefix.
        if (is_name_start(c))
        {
            size_t end = at;
            while (end < text.size() && is_name_char(text[end]))
                end++;
            tokens->push_back({token_kind::name, text.substr(at, end - at)});
            at = end;
            continue;
        }
        // Tried before the single characters, or "<=" would be read as '<' followed by '='.
        static const char *const two[] = {"//", "!=", "<=", ">="};
        bool matched = false;
        for (const char *symbol : two)
            if (text.compare(at, 2, symbol) == 0)
            {
                tokens->push_back({token_kind::symbol, symbol});
                at += 2;
                matched = true;
                break;
            }
        if (matched)
            continue;
        // Digits outside quotes are refused here, as is a lone '!'; numbers have to be written as
        // literals.
        if (!strchr("()[],@/=<>:", c))
            return false;
        tokens->push_back({token_kind::symbol, std::string(1, c)});
        at++;
    }
    // The end token lets peek() work without a range check: no rule consumes it, so the position
    // stays inside the list. A name is therefore always followed by another token too.
    tokens->push_back({token_kind::end, {}});
    return true;
}

// A recursive descent over the dialect's grammar; each rule consumes what
// it reads and tells whether it read it.
class dialect_check
{
  public:
    // The tokens are held by reference and must outlive the check.
    dialect_check(const std::vector<token> &read, xpath_dialect of) : tokens(read), dialect(of) {}

    // Call this once, before evaluated(): it moves the position and records the prefixes to drop.
    // Requiring the end token refuses anything left over after a valid expression.
    bool whole_expression(void)
    {
        return expression() && peek().kind == token_kind::end;
    }

    // The expression as checked, without the prefixes, to evaluate.
    std::string evaluated(void) const
    {
        std::string text;
        // Stops one short of the size to leave out the end token.
        for (size_t i = 0; i + 1 < tokens.size(); i++)
        {
            if (std::find(dropped.begin(), dropped.end(), i) != dropped.end())
                continue;
            const token &each = tokens[i];
            if (each.kind == token_kind::literal)
            {
                // A literal cannot contain the quote that delimited it, so it never holds both
                // kinds and one is free to enclose it.
                const char quote = each.text.find('"') == std::string::npos ? '"' : '\'';
                text += quote + each.text + quote;
            }
            else
                text += each.text;
            // The space keeps neighbouring names apart. So boolean(//tt:SimpleItem[@Name="a"])
            // comes out as boolean ( // SimpleItem [ @ Name = "a" ] ), which means the same to
            // XPath apart from the prefix.
            text += ' ';
        }
        return text;
    }

  private:
    const std::vector<token> &tokens;
    const xpath_dialect dialect;
    // Only moves forward. A rule that fails after consuming tokens does not step back, because its
    // failure fails the whole check.
    size_t at = 0;
    int depth = 0;
    std::vector<size_t> dropped; // the tokens of prefixes

    const token &peek(void) const
    {
        return tokens[at];
    }

    bool take(token_kind kind, const char *text)
    {
        if (peek().kind != kind || peek().text != text)
            return false;
        at++;
        return true;
    }

    bool symbol(const char *text)
    {
        return take(token_kind::symbol, text);
    }

    bool keyword(const char *text)
    {
        return take(token_kind::name, text);
    }

    // Looks at the name and the bracket together and consumes both or neither, so factor() can try
    // one function after another.
    bool keyword_call(const char *text)
    {
        if (peek().kind != token_kind::name || peek().text != text || tokens[at + 1].text != "(")
            return false;
        at += 2;
        return true;
    }

    bool literal(void)
    {
        if (peek().kind != token_kind::literal)
            return false;
        at++;
        return true;
    }

    bool name(std::string *read = nullptr)
    {
        if (peek().kind != token_kind::name)
            return false;
        if (read)
            *read = peek().text;
        at++;
        return true;
    }

    bool comparison_operator(void)
    {
        for (const char *op : {"=", "!=", "<", "<=", ">", ">="})
            if (symbol(op))
                return true;
        return false;
    }

    // A rule nested in brackets, within the bound.
    template <typename rule> bool nested(rule inside)
    {
        // The depth is not restored on this return, which does no harm because the refusal ends
        // the check.
        if (++depth > deepest_nesting)
            return false;
        const bool read = inside();
        depth--;
        return read;
    }

    // Expression ::= Term ('or' Term)*; Term ::= Factor ('and' Factor)*
    bool expression(void)
    {
        return joined([this] { return factor(); });
    }

    // Reads operands joined by "and" or "or" without building a tree: only acceptance matters
    // here, and libxml2 applies the precedence when it evaluates. A long chain is a loop, so it
    // does not count towards the nesting bound.
    template <typename rule> bool joined(rule operand)
    {
        if (!operand())
            return false;
        while (keyword("and") || keyword("or"))
            if (!operand())
                return false;
        return true;
    }

    bool factor(void)
    {
        if (symbol("("))
            return nested([this] { return expression(); }) && symbol(")");
        if (keyword_call("not"))
            return nested([this] { return expression(); }) && symbol(")");
        if (keyword_call("boolean"))
            return path_expression() && symbol(")");
        // The dialect is tested first, so for an item filter contains() falls through to the
        // refusal below.
        if (dialect == xpath_dialect::search_filter && keyword_call("contains"))
            return element_path() && symbol(",") && literal() && symbol(")");
        return false;
    }

    // ('/' | '//') Name ('/' Name)*
    bool element_path(std::vector<std::string> *names = nullptr)
    {
        // Either form may open the path, but later steps are joined by '/' alone. Prefixes are not
        // read here, so the search dialect refuses them.
        if (!symbol("//") && !symbol("/"))
            return false;
        do
        {
            std::string read;
            if (!name(&read))
                return false;
            if (names)
                names->push_back(read);
        } while (symbol("/"));
        return true;
    }

    // '//SimpleItem' or '//ElementItem' '[' AttrExpr ']', or an element
    // path from '//' with one comparison of a child or attribute.
    bool path_expression(void)
    {
        if (dialect == xpath_dialect::item_filter)
            return item_path();
        // element_path() would also accept a leading '/', which is allowed inside contains() but
        // not here.
        if (peek().text != "//")
            return false;
        std::vector<std::string> names;
        if (!element_path(&names) || !symbol("["))
            return false;
        // Only a path of that single name gets the attribute tests; //A/SimpleItem[...] is read as
        // an ordinary path with one comparison.
        const bool item = names.size() == 1 && (names[0] == "SimpleItem" || names[0] == "ElementItem");
        return (item ? joined([this] { return attribute_factor(); }) : node_comparison()) && symbol("]");
    }

    // '//' Prefix? ('SimpleItem' | 'ElementItem') '[' AttrExpr ']'
    bool item_path(void)
    {
        if (!symbol("//"))
            return false;
        if (peek().kind == token_kind::name && tokens[at + 1].text == ":")
        {
            // The positions are recorded and the tokens left in place. In
            // boolean(//tt:SimpleItem[...]) they are 3 and 4, which evaluated() skips. The prefix
            // itself is not resolved against any namespace.
            dropped.push_back(at);
            dropped.push_back(at + 1);
            at += 2;
        }
        std::string item;
        if (!name(&item) || (item != "SimpleItem" && item != "ElementItem") || !symbol("["))
            return false;
        return joined([this] { return attribute_factor(); }) && symbol("]");
    }

    bool attribute_factor(void)
    {
        if (symbol("("))
            return nested([this] { return joined([this] { return attribute_factor(); }); }) && symbol(")");
        if (keyword_call("not"))
            return nested([this] { return joined([this] { return attribute_factor(); }); }) && symbol(")");
        if (!symbol("@"))
            return false;
        // Name is compared for equality in both dialects; only a search filter may order by Value.
        if (keyword("Name"))
            return symbol("=") && literal();
        if (!keyword("Value"))
            return false;
        // XPath 1.0 converts both sides of '<' or '>' to numbers, so @Value > "10" is false for
        // "9", and a value that is not a number never passes such a test.
        return (dialect == xpath_dialect::item_filter ? symbol("=") : comparison_operator()) && literal();
    }

    // NodeName Operator '"' String '"', NodeName ::= '@' String | String
    bool node_comparison(void)
    {
        // The '@' is optional, so the result is ignored on purpose.
        symbol("@");
        return name() && comparison_operator() && literal();
    }
};

// Element names without namespaces, as the dialect names them.
void drop_namespaces(xmlNode *node)
{
    // Walks siblings in a loop and recurses only into children. In XPath 1.0 an unprefixed name
    // matches only elements in no namespace, hence the cleared pointer; the declarations stay with
    // their nodes and are freed with the document. Attributes keep their namespaces, so @Name
    // finds only an unprefixed attribute.
    for (; node; node = node->next)
    {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        node->ns = nullptr;
        drop_namespaces(node->children);
    }
}

} // namespace

// Returns a filter only after all stages succeed, otherwise null with a reason. A null expression
// is read as empty and refused by the grammar.
std::unique_ptr<xpath_filter> xpath_filter::parse(xpath_dialect dialect, const char *expression, std::string *reason)
{
    const std::string text = expression ? expression : "";
    std::vector<token> tokens;
    // Checked before tokenizing so that overlong text costs no further work; the length is in
    // bytes.
    if (text.size() > longest_expression)
    {
        *reason = "The filter expression is too long";
        return nullptr;
    }
    if (!tokenize(text, &tokens))
    {
        *reason = "The filter expression is not of its XPath dialect";
        return nullptr;
    }
    dialect_check check(tokens, dialect);
    if (!check.whole_expression())
    {
        *reason = "The filter expression is not of its XPath dialect";
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<xpath_filter>(new xpath_filter(check.evaluated()));
}

// Builds its own document and context on each call and leaves the filter unchanged, so threads can
// share one filter. Failure to parse or evaluate counts as not passing.
bool xpath_filter::passes(const std::string &document_text) const
{
    // libxml2 sets itself up once, before threads use it at once.
    static std::once_flag initialized;
    std::call_once(initialized, xmlInitParser);
    // The given encoding overrides one declared in the document, and XML_PARSE_NONET keeps the
    // parser from fetching anything over the network.
    xmlDoc *document = xmlReadMemory(document_text.data(), static_cast<int>(document_text.size()), nullptr, "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        return false;
    // Has to precede the evaluation, whose element names carry no prefix.
    drop_namespaces(xmlDocGetRootElement(document));
    bool passed = false;
    if (xmlXPathContext *context = xmlXPathNewContext(document))
    {
        if (xmlXPathObject *result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()),
                                                            context))
        {
            passed = xmlXPathCastToBoolean(result) != 0;
            xmlXPathFreeObject(result);
        }
        xmlXPathFreeContext(context);
    }
    // The context and result refer to the document's nodes, so the document is freed last.
    xmlFreeDoc(document);
    return passed;
}
