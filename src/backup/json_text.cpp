#include "backup/json_text.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace tw {

namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, but counts the nesting so that a hostile
// document cannot grow without bound, and lets a repeated member name overwrite the earlier one.
class DomBuilder : public nlohmann::json_sax<json> {
  public:
    explicit DomBuilder(json& root) : root_(root) {}

    bool null() override { return Add(json(nullptr)); }
    bool boolean(bool v) override { return Add(json(v)); }
    bool number_integer(number_integer_t v) override { return Add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Add(json(v)); }
    bool string(string_t& v) override { return Add(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(json::object()); }
    bool key(string_t& name) override {
        // operator[] keeps the existing slot for a repeated name; the new value replaces it.
        pendingSlot_ = &(*stack_.back())[name];
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    json* Place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *pendingSlot_ = std::move(v);
        return pendingSlot_;
    }
    bool Add(json&& v) {
        if (stack_.size() + 1 > kJsonDepthLimit) return false;
        Place(std::move(v));
        return true;
    }
    bool Open(json&& v) {
        if (stack_.size() + 1 > kJsonDepthLimit) return false;
        stack_.push_back(Place(std::move(v)));
        return true;
    }
    bool Close() {
        stack_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> stack_;
    json* pendingSlot_ = nullptr;
};

void AppendHex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFF);
    out += buf;
}

void AppendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                    AppendHex4(out, c);
                else
                    out += ch;
        }
    }
    out += '"';
}

void AppendScalar(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::string:
            AppendQuoted(out, v.get_ref<const std::string&>());
            break;
        case json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case json::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case json::value_t::number_float: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", v.get<double>());
            std::string text = buf;
            if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
            out += text;
            break;
        }
        default:
            out += "null";
            break;
    }
}

// The styled writer keeps one flag, "indented": whether the current line already carries its
// indentation. A container always opens on a fresh line unless it is an array element, whose
// line has just been started.
class StyledWriter {
  public:
    std::string Write(const json& root) {
        indented_ = true;
        WriteValue(root);
        out_ += '\n';
        return std::move(out_);
    }

  private:
    void NewLine() {
        out_ += '\n';
        out_ += indent_;
    }
    void WriteWithIndent(const char* text) {
        if (!indented_) NewLine();
        out_ += text;
        indented_ = false;
    }
    void WriteValue(const json& v) {
        if (v.is_object()) {
            if (v.empty()) {
                out_ += "{}";
                return;
            }
            WriteWithIndent("{");
            indent_ += '\t';
            std::size_t left = v.size();
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!indented_) NewLine();
                AppendQuoted(out_, it.key());
                indented_ = false;
                out_ += " : ";
                WriteValue(it.value());
                if (--left) out_ += ',';
            }
            indent_.pop_back();
            WriteWithIndent("}");
        } else if (v.is_array()) {
            if (v.empty()) {
                out_ += "[]";
                return;
            }
            WriteWithIndent("[");
            indent_ += '\t';
            std::size_t left = v.size();
            for (const json& element : v) {
                if (!indented_) NewLine();
                indented_ = true;
                WriteValue(element);
                indented_ = false;
                if (--left) out_ += ',';
            }
            indent_.pop_back();
            WriteWithIndent("]");
        } else {
            AppendScalar(out_, v);
        }
    }

    std::string out_;
    std::string indent_;
    bool indented_ = false;
};

}  // namespace

bool ParseJsonText(std::string_view text, nlohmann::json& out) {
    out = nullptr;
    try {
        json result;
        DomBuilder builder(result);
        // Not strict: whatever follows the first value is left unread.
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, false,
                             true))
            return false;
        out = std::move(result);
        return true;
    } catch (const std::exception&) {
        out = nullptr;
        return false;
    }
}

std::string StyledJsonText(const nlohmann::json& value) {
    return StyledWriter().Write(value);
}

}  // namespace tw
