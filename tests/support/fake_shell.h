// A shell for tests: records events, window calls and dialog requests; dialogs answer from
// a queue (an empty queue cancels).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/shell.h"

namespace orvek::test {

struct FakeShell : bridge::Shell {
    struct Asked {
        std::string kind;
        bridge::DialogOptions options;
    };

    std::vector<bridge::Screen> screens;
    std::vector<std::string> window;  // window calls in order
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<Asked> asked;
    std::deque<std::vector<std::string>> answers;
    bridge::DropHandler drop;
    std::mutex mu;

    std::vector<std::pair<std::string, nlohmann::json>> Events() {
        std::lock_guard lk(mu);
        return events;
    }

    void Emit(std::string_view n, const nlohmann::json& a) override {
        std::lock_guard lk(mu);
        events.emplace_back(std::string(n), a);
    }
    Result<std::string> OpenFile(const bridge::DialogOptions& o) override {
        auto a = Next("openFile", o);
        return a.empty() ? std::string() : a[0];
    }
    Result<std::vector<std::string>> OpenFiles(const bridge::DialogOptions& o) override {
        return Next("openFiles", o);
    }
    Result<std::string> PickFolder(const bridge::DialogOptions& o) override {
        auto a = Next("pickFolder", o);
        return a.empty() ? std::string() : a[0];
    }
    Result<std::string> SaveFile(const bridge::DialogOptions& o) override {
        auto a = Next("saveFile", o);
        return a.empty() ? std::string() : a[0];
    }
    Result<std::vector<bridge::Screen>> Screens() override { return screens; }
    void SetSize(int w, int h) override {
        window.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Center() override { window.push_back("center"); }
    void Unminimise() override { window.push_back("unminimise"); }
    void Show() override { window.push_back("show"); }
    void OnFileDrop(bridge::DropHandler h) override { drop = std::move(h); }

private:
    std::vector<std::string> Next(const char* kind, const bridge::DialogOptions& o) {
        std::lock_guard lk(mu);
        asked.push_back({kind, o});
        if (answers.empty()) return {};
        auto a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
};

}  // namespace orvek::test
