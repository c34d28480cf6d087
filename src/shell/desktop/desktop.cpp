/*
 * Shows the program's page in a GTK window with a WebKit view and joins it to the backend. Claim
 * settles which copy is the first, either binding a per-user socket name or knocking on its
 * holder. Run then builds the window, starts the backend, loads the page and stays in the GTK loop
 * until it quits, so InitDisplay has to come before it. Page messages enter at HandleMessage and
 * go on to the registry; answers and events travel back through Post. Shell calls reach the
 * widgets through OnMain, which waits for the result, or Post, which does not.
 */
#include "shell/desktop/desktop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

#include "bridge/envelope.h"
#include "bridge/shell.h"

namespace orvek::desktop {

using nlohmann::json;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 840;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 640;
// The scheme must be the one Build registers. Scheme and host together form the page's origin,
// which ServeAsset repeats in its Access-Control-Allow-Origin header.
constexpr const char* kPageURL = "app://orvek/index.html";

// Builds the address that Claim both binds and connects to. In the abstract namespace every byte
// within len is part of the name, so len stops at the last character; passing sizeof addr would
// name another socket, padded with zeros. The name has to fit in sun_path less its leading zero,
// 107 bytes on Linux.
sockaddr_un InstanceAddress(socklen_t& len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Users share the abstract namespace, so the user id in the name keeps their copies apart.
    std::string name = std::string("orvek-toolkit-") + kInstanceID + "-" + std::to_string(getuid());
    // A leading zero byte puts the name in the abstract namespace: no file, no stale lock.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

// Runs fn on the GTK main loop and waits for its result; runs it inline when already there.
template <typename F>
auto OnMain(F fn) -> decltype(fn()) {
    using T = decltype(fn());
    // Queuing to this same thread and then waiting would never end.
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    struct Job {
        F Fn;
        std::promise<T> Done;
    };
    // The C callback carries a single pointer, so function and promise travel together on the
    // heap. The future has to be taken before the hand-over, because the job may have run and been
    // freed by the time invoke returns; the future's shared state outlives it.
    auto* job = new Job{std::move(fn), {}};
    auto result = job->Done.get_future();
    // Until gtk_main runs, the starting thread does not own the default context. GLib then
    // acquires it and runs the job at once, so shell calls made from Startup on that thread do not
    // wait for a loop that has not begun.
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
            std::unique_ptr<Job> j(static_cast<Job*>(p));
            if constexpr (std::is_void_v<T>) {
                j->Fn();
                j->Done.set_value();
            } else {
                j->Done.set_value(j->Fn());
            }
            return G_SOURCE_REMOVE;
        },
        job);
    return result.get();
}

// Posts fn to the main loop without waiting; posts keep their order.
void Post(std::function<void()> fn) {
    auto* f = new std::function<void()>(std::move(fn));
    // The default priority puts posts level with ordinary events; the usual idle priority would
    // let redraws hold them back. GLib dispatches sources of equal priority in the order they were
    // added, which keeps events in sequence. The last argument frees the function once its source
    // is removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr) g_object_unref(p);
    }
};

bool SafeWebAddress(const std::string& url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

// GTK and WebKit callbacks hold a bare pointer to this object, and its lifecycle, registry and
// assets are references. It must therefore stay at one address and, like them, outlive the main
// loop; Run keeps it on the stack for that time.
class Window final : public bridge::Shell {
  public:
    Window(bridge::Lifecycle& life, const bridge::Registry& registry, const resources::Tree& assets,
           std::string assetRoot, Options opts)
        : life_(life),
          registry_(registry),
          assets_(assets),
          assetRoot_(std::move(assetRoot)),
          opts_(opts) {}

    void Build();
    void Load() { webkit_web_view_load_uri(view_, kPageURL); }
    void ListenForOtherCopies(int fd);

    // ---- bridge::Shell ----
    void Emit(std::string_view name, const json& arg) override {
        // Name and argument go in as JSON text, so quotes or line ends in them cannot break the
        // script. The guard makes the call do nothing while the page has not yet set up
        // window.__orvek. No callback is given, so a failing script is not reported.
        std::string script = "window.__orvek && window.__orvek.dispatch(" +
                             bridge::Dump(json(std::string(name))) + "," + bridge::Dump(arg) + ")";
        Post([this, script = std::move(script)] {
            webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        });
    }
    // Cancelling gives an empty string rather than an error, as it does in PickFolder and
    // SaveFile; OpenFiles gives an empty list.
    Result<std::string> OpenFile(const bridge::DialogOptions& o) override {
        auto r = Choose(GTK_FILE_CHOOSER_ACTION_OPEN, o, false);
        return r.empty() ? std::string() : r[0];
    }
    Result<std::vector<std::string>> OpenFiles(const bridge::DialogOptions& o) override {
        return Choose(GTK_FILE_CHOOSER_ACTION_OPEN, o, true);
    }
    Result<std::string> PickFolder(const bridge::DialogOptions& o) override {
        auto r = Choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, o, false);
        return r.empty() ? std::string() : r[0];
    }
    Result<std::string> SaveFile(const bridge::DialogOptions& o) override {
        auto r = Choose(GTK_FILE_CHOOSER_ACTION_SAVE, o, false);
        return r.empty() ? std::string() : r[0];
    }
    Result<std::vector<bridge::Screen>> Screens() override {
        return OnMain([this] {
            std::vector<bridge::Screen> out;
            GdkDisplay* d = gtk_widget_get_display(window_);
            // This is null where the display system names no primary monitor, as on Wayland; then
            // no screen in the list is marked primary.
            GdkMonitor* primary = gdk_display_get_primary_monitor(d);
            for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
                GdkMonitor* m = gdk_display_get_monitor(d, i);
                GdkRectangle g;
                gdk_monitor_get_geometry(m, &g);
                out.push_back({g.width, g.height, m == primary});
            }
            return out;
        });
    }
    void SetSize(int w, int h) override {
        OnMain([&] {
            gtk_window_resize(GTK_WINDOW(window_), w, h);
            // Center computes with these values, so they must change together with the resize
            // request. They hold the last size asked for, not one the user dragged the window to.
            sizeW_ = w;
            sizeH_ = h;
        });
    }
    void Center() override {
        OnMain([this] {
            GdkDisplay* d = gtk_widget_get_display(window_);
            GdkMonitor* m = gdk_display_get_primary_monitor(d);
            // Without a primary monitor the first one serves; with no monitor at all the window
            // stays where it is.
            if (m == nullptr) m = gdk_display_get_monitor(d, 0);
            if (m == nullptr) return;
            GdkRectangle area;
            gdk_monitor_get_workarea(m, &area);
            // A resize just asked for is not in effect yet; centre for that size.
            int w = sizeW_, h = sizeH_;
            // For a 1920x1040 work area at 0,0 and a 1280x840 window this gives x = 640 / 2 = 320
            // and y = 200 / 2 = 100. A window larger than the area would give a negative offset;
            // max keeps its top left corner, and so the title bar, on the screen.
            gtk_window_move(GTK_WINDOW(window_), area.x + std::max(0, (area.width - w) / 2),
                            area.y + std::max(0, (area.height - h) / 2));
        });
    }
    void Unminimise() override {
        OnMain([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
    }
    void Show() override {
        OnMain([this] {
            gtk_widget_show(window_);
            gtk_window_present(GTK_WINDOW(window_));
        });
    }
    void OnFileDrop(bridge::DropHandler handler) override {
        // The handler may be replaced while the main loop reads it in Dropped, hence the lock.
        std::lock_guard lk(dropMu_);
        onDrop_ = std::move(handler);
    }

  private:
    std::vector<std::string> Choose(GtkFileChooserAction action, const bridge::DialogOptions& o,
                                    bool many);
    void ServeAsset(WebKitURISchemeRequest* req);
    void HandleMessage(JSCValue* message, WebKitScriptMessageReply* reply);
    void Dropped(int x, int y);

    bridge::Lifecycle& life_;
    const bridge::Registry& registry_;
    const resources::Tree& assets_;
    std::string assetRoot_;
    Options opts_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int sizeW_ = kWidth, sizeH_ = kHeight;

    // Guards onDrop_ alone. The drag fields below it are used by GTK signal handlers, which run on
    // the main loop, and need no lock.
    std::mutex dropMu_;
    bridge::DropHandler onDrop_;
    std::vector<std::string> dragPaths_;  // the uri-list of the drag under way
    // Set when the drop signal has come; Dropped clears it. It tells drag-data-received whether
    // the paths it brings are still awaited or the user is merely dragging.
    bool dropPending_ = false;
    int dropX_ = 0, dropY_ = 0;
};

void Window::ServeAsset(WebKitURISchemeRequest* req) {
    std::string path = webkit_uri_scheme_request_get_path(req);
    while (path.starts_with("/")) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const resources::Entry* e = assets_.Find(assetRoot_ + "/" + path);
    if (e == nullptr) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(req, err);
        g_error_free(err);
        return;
    }
    // The bytes live in the executable for its whole life: no copy.
    std::unique_ptr<GInputStream, GObjectUnref> stream(g_memory_input_stream_new_from_data(
        e->Data.data(), static_cast<gssize>(e->Data.size()), nullptr));
    // The response takes its own reference to the stream, and WebKit one to the response, so both
    // holders can let go when the function returns.
    std::unique_ptr<WebKitURISchemeResponse, GObjectUnref> res(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(e->Data.size())));
    webkit_uri_scheme_response_set_content_type(res.get(),
                                                std::string(bridge::ContentType(path)).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://orvek");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(res.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(req, res.get());
}

// Handles one message from the page, on the main loop. Each path gives one answer, a string of
// JSON that the page has to parse: shell messages and malformed ones are answered before
// returning, backend calls when the registry replies.
void Window::HandleMessage(JSCValue* message, WebKitScriptMessageReply* reply) {
    GString text(jsc_value_to_string(message));
    JSCContext* ctx = jsc_value_get_context(message);
    // Usable only while the signal is being handled, since it takes no references to reply and
    // ctx. The value is released after the hand-over because the reply keeps what it needs.
    auto answer = [reply, ctx](const std::string& body) {
        JSCValue* v = jsc_value_new_string(ctx, body.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    };
    auto parsed = bridge::ParseMessage(text ? text.get() : "");
    if (!parsed) {
        answer(bridge::Dump({{"error", parsed.error().Text()}}));
        return;
    }
    json& msg = *parsed;
    std::string kind = msg.is_object() ? msg.value("kind", "") : "";

    if (kind == "shell") {
        // These operations concern the window and desktop, so they bypass the registry. An unknown
        // op, a refused address or a failed launch still gets "{}": the page learns only that the
        // message arrived.
        std::string op = msg.value("op", ""), value = msg.value("value", "");
        if (op == "frameTheme") {
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                         value == "dark" ? TRUE : FALSE, nullptr);
        } else if (op == "openURL" && SafeWebAddress(value)) {
            GError* err = nullptr;
            if (!g_app_info_launch_default_for_uri(value.c_str(), nullptr, &err)) {
                std::fprintf(stderr, "open url: %s\n", err != nullptr ? err->message : "?");
                g_clear_error(&err);
            }
        }
        answer("{}");
        return;
    }
    // Any other kind, and a call that ReadCall cannot make out, ends in the same kNotACall error.
    auto call = kind == "call" ? bridge::ReadCall(msg) : std::nullopt;
    if (!call) {
        answer(bridge::Dump({{"error", bridge::kNotACall}}));
        return;
    }
    if (opts_.LogCalls)
        std::fprintf(stderr, "call %s.%s\n", call->Object.c_str(), call->Method.c_str());
    // The answer may come after this handler has returned, when WebKit has dropped its own hold on
    // both objects. The references taken here are given back by the posted answer, so the callback
    // must run exactly once: never would leak them, twice would release them too often.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    registry_.Call(call->Object, call->Method, std::move(call->Args),
                   [reply, ctx](bridge::Reply r) {
                       // The envelope is turned to text wherever the method finished, but script
                       // values and the reply are touched on the main loop only, so the rest is
                       // posted.
                       Post([reply, ctx, body = bridge::Dump(bridge::Envelope(std::move(r)))] {
                           JSCValue* v = jsc_value_new_string(ctx, body.c_str());
                           webkit_script_message_reply_return_value(reply, v);
                           g_object_unref(v);
                           webkit_script_message_reply_unref(reply);
                           g_object_unref(ctx);
                       });
                   });
}

// Delivers one finished drop. Either drag signal may arrive last and call this, so paths and flag
// are reset first; otherwise the same files could be delivered twice.
void Window::Dropped(int x, int y) {
    std::vector<std::string> paths = std::move(dragPaths_);
    // A moved-from vector has no promised content, and the signal handlers test this one for
    // emptiness.
    dragPaths_.clear();
    dropPending_ = false;
    if (paths.empty()) return;
    // The page's drop callback first, then the backend's own event.
    Emit("shell:file-drop", {{"x", x}, {"y", y}, {"paths", paths}});
    bridge::DropHandler h;
    {
        // The handler is copied out and run without the lock, so it may itself call OnFileDrop
        // without blocking on dropMu_. Emit has only queued its script by now; events the handler
        // emits queue behind it and reach the page later.
        std::lock_guard lk(dropMu_);
        h = onDrop_;
    }
    if (h) h(paths);
}

// Runs one file dialog and returns the chosen paths, empty on cancel. The calling thread waits
// until the dialog closes; capturing by reference is fine because OnMain does not return earlier.
// The dialog runs a loop of its own, so page messages and posts are still served meanwhile.
std::vector<std::string> Window::Choose(GtkFileChooserAction action, const bridge::DialogOptions& o,
                                        bool many) {
    return OnMain([&] {
        const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Сохранить"
                             : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Выбрать"
                                                                               : "Открыть";
        GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
            o.Title.c_str(), GTK_WINDOW(window_), action, accept, "Отмена");
        GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
        gtk_file_chooser_set_select_multiple(fc, many);
        gtk_file_chooser_set_create_folders(fc, o.CanCreateDirs);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
            if (!o.DefaultName.empty())
                gtk_file_chooser_set_current_name(fc, o.DefaultName.c_str());
        }
        if (!o.DefaultDir.empty()) gtk_file_chooser_set_current_folder(fc, o.DefaultDir.c_str());
        for (const auto& f : o.Filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.DisplayName.c_str());
            std::string pattern;
            // The added ";" closes the last pattern as well: "*.png;*.jpg" becomes "*.png;*.jpg;"
            // and yields two patterns at its two semicolons. Empty pieces, as in "*.png;;", are
            // skipped.
            for (char c : f.Pattern + ";") {
                if (c != ';') {
                    pattern += c;
                    continue;
                }
                if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
                pattern.clear();
            }
            gtk_file_chooser_add_filter(fc, filter);  // takes the filter
        }
        std::vector<std::string> out;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
            // Both the list and the strings in it belong to the caller, so each string is freed
            // after copying and the list after the loop.
            GSList* files = gtk_file_chooser_get_filenames(fc);
            for (GSList* i = files; i != nullptr; i = i->next) {
                out.emplace_back(static_cast<char*>(i->data));
                g_free(i->data);
            }
            g_slist_free(files);
        }
        // A native chooser is no widget and is not owned by its parent window; without this it
        // would leak.
        g_object_unref(dlg);
        return out;
    });
}

// Creates the window and view and connects the signals, but loads nothing. The scheme and the
// message handler must be in place before Load, or the page could neither be fetched nor reach the
// backend. Needs an initialised GTK.
void Window::Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Orvek Toolkit");
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // Window and view get the same dark colour, so no white shows before the page has painted.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: rgb(11, 14, 22); }", -1,
                                    nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    WebKitWebContext* ctx = webkit_web_context_get_default();
    // WebKit keeps the bare pointer, with no destroy notify, in the default context that the view
    // created below uses.
    webkit_web_context_register_uri_scheme(
        ctx, "app",
        [](WebKitURISchemeRequest* req, gpointer self) {
            static_cast<Window*>(self)->ServeAsset(req);
        },
        this, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    // Marks pages of this scheme as secure contexts, without which WebKit withholds some web
    // features from them; the next call lets cross-origin requests use the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(sec, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "app");

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    GdkRGBA bg = {11 / 255.0, 14 / 255.0, 22 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &bg);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Without a GPU device (virtual displays, remote sessions) software drawing is the only
    // kind that paints reliably.
    struct stat st {};
    if (::stat("/dev/dri", &st) != 0) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_);
    // Connected before the handler is registered, so that no message can arrive unheard. The part
    // after "::" must equal the name registered below.
    g_signal_connect(ucm, "script-message-with-reply-received::orvek",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* msg,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<Window*>(self)->HandleMessage(msg, reply);
                         // TRUE tells WebKit that the reply is taken care of, even when it is sent
                         // later.
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "orvek", nullptr);

    // Only the page itself: a dropped file or a link must not replace it.
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         // Response decisions are of another type, so the cast below would be
                         // wrong for them; FALSE leaves them to WebKit's default. The remaining
                         // kinds, navigation and new window, both carry a navigation action.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
                         WebKitNavigationAction* act =
                             webkit_navigation_policy_decision_get_navigation_action(nav);
                         const char* uri =
                             webkit_uri_request_get_uri(webkit_navigation_action_get_request(act));
                         // A plain link to a web page stops here; the way to open one is the
                         // "openURL" message, which hands it to the desktop.
                         if (uri == nullptr || !g_str_has_prefix(uri, "app://")) {
                             webkit_policy_decision_ignore(d);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     nullptr);

    // Drops: keep the uri-list as it arrives and hand it on when the drop happens. Returning
    // FALSE lets the web view handle the drag as well, so the page sees it too.
    g_signal_connect(view_, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                    guint, guint, gpointer self) {
                         auto* w = static_cast<Window*>(self);
                         gchar** uris = gtk_selection_data_get_uris(data);
                         if (uris == nullptr) return;
                         // Data can be delivered more than once during a drag, so the list is
                         // replaced, not extended.
                         w->dragPaths_.clear();
                         for (gchar** u = uris; *u != nullptr; ++u) {
                             GString path(g_filename_from_uri(*u, nullptr, nullptr));
                             if (path) w->dragPaths_.emplace_back(path.get());
                         }
                         g_strfreev(uris);
                         // The drop came before its data: deliver now, at the position saved then.
                         if (w->dropPending_) w->Dropped(w->dropX_, w->dropY_);
                     }),
                     this);
    g_signal_connect(view_, "drag-drop",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint,
                                    gpointer self) -> gboolean {
                         auto* w = static_cast<Window*>(self);
                         w->dropX_ = x;
                         w->dropY_ = y;
                         w->dropPending_ = true;
                         // When the data came during the drag, the drop completes here. Otherwise
                         // the flag stays set and drag-data-received finishes the job.
                         if (!w->dragPaths_.empty()) w->Dropped(x, y);
                         return FALSE;
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Closing the window ends gtk_main, which lets Run go on to Shutdown.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);
    gtk_widget_show_all(window_);
}

// Watches the socket claimed by Claim from the main loop, so SecondLaunch runs on the main thread.
// The connection itself is the whole message: nothing is read from it. The descriptor stays the
// Instance's and must remain open while the loop runs.
void Window::ListenForOtherCopies(int fd) {
    g_unix_fd_add(
        fd, G_IO_IN,
        [](gint fd, GIOCondition, gpointer self) -> gboolean {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept, for instance when the caller has already gone, must not end the
            // watch; later launches still need it.
            if (c < 0) return G_SOURCE_CONTINUE;
            ucred cred{};
            socklen_t len = sizeof cred;
            // Only a copy started by the same user may bring the window forward.
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                cred.uid == getuid()) {
                static_cast<Window*>(self)->life_.SecondLaunch();
            }
            ::close(c);
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace

Instance::~Instance() {
    // Closing the bound socket frees the abstract name, so the next launch can be First. The other
    // states hold -1.
    if (fd_ >= 0) ::close(fd_);
}

// First means this copy owns the name and the listening socket, Other that a running copy was
// reached, Failed that neither worked. Binding is the test itself, so two copies starting together
// cannot both win.
Instance Instance::Claim() {
    socklen_t len = 0;
    sockaddr_un addr = InstanceAddress(len);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Instance(State::Failed, -1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0) {
        return Instance(State::First, fd);
    }
    ::close(fd);
    // Someone holds the name: knock, so that copy shows its window.
    int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // connect succeeds once the knock is queued, so this copy need not wait for the other's main
    // loop to accept it. It fails if the holder has quit since the bind or is not listening yet.
    if (c >= 0 && ::connect(c, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        ::close(c);
        return Instance(State::Other, -1);
    }
    if (c >= 0) ::close(c);
    return Instance(State::Failed, -1);
}

bool InitDisplay(int& argc, char**& argv) {
    // DMA-BUF sharing fails on displays without a GPU device and leaves the view blank.
    struct stat st {};
    // Has to happen before WebKit starts its processes, which inherit the environment. The final 0
    // keeps a value the user has already set.
    if (::stat("/dev/dri", &st) != 0) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // Unlike gtk_init, this returns false when no display can be opened instead of ending the
    // program.
    return gtk_init_check(&argc, &argv);
}

// Blocks until the window closes or a stop signal arrives. The window refers to the local life, so
// the two share this scope, and instance must stay alive throughout for its socket.
void Run(bridge::Lifecycle life, const bridge::Registry& registry, const resources::Tree& assets,
         const std::string& assetRoot, Instance& instance, Options options) {
    Window w(life, registry, assets, assetRoot, options);
    w.Build();
    if (instance.state() == Instance::State::First) w.ListenForOtherCopies(instance.fd());
    // Ctrl+C or a termination request closes the window the usual way. The program's threads
    // block both; with these handlers in place this thread takes them again, and one that came
    // before is raised again for them.
    for (int sig : {SIGINT, SIGTERM}) {
        g_unix_signal_add(
            sig,
            [](gpointer) -> gboolean {
                gtk_main_quit();
                // Keeps the handler installed; removing it would give a second signal its default
                // action and kill the program during shutdown.
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Comes after the handlers are installed: a signal already waiting is delivered right here,
    // and without them it would end the process with no Shutdown.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    // GLib only notes the signal now and calls the handler once the loop runs. Startup and Load
    // therefore still happen, then gtk_main returns and Shutdown follows.
    if (options.StopAsked && options.StopAsked()) ::raise(SIGTERM);
    // Comes after Build, since the backend may use the window at once, and before Load, so that
    // the page's first calls meet a started backend.
    life.Startup(&w);
    w.Load();
    gtk_main();
    // The Window object still exists here, so the backend can wind down with its shell pointer
    // valid.
    life.Shutdown();
}

}  // namespace orvek::desktop
