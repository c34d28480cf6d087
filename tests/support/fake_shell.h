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

// Stands in for the real shell by recording what the program asks of it and replying from lists
// the test fills beforehand. The four dialog methods go through Next, which logs the request and
// takes one queued answer; the single-path ones then reduce that answer to its first entry. Mu is
// held while events, dialog requests and answers are touched by the methods here.
struct FakeShell : bridge::Shell {
    struct Asked {
        std::string Kind;
        bridge::DialogOptions Options;
    };

    std::vector<bridge::Screen> ScreenList;
    std::vector<std::string> Window;  // window calls in order
    std::vector<std::pair<std::string, nlohmann::json>> EmittedEvents;
    std::vector<Asked> AskedDialogs;
    // One element answers one dialog of whatever kind: with {{"a", "b"}, {}} queued, OpenFiles
    // gets both paths and a following OpenFile gets an empty string.
    std::deque<std::vector<std::string>> Answers;
    bridge::DropHandler Drop;
    std::mutex Mu;

    // Returns a copy made under the lock, so a test can walk it while other threads go on
    // emitting.
    std::vector<std::pair<std::string, nlohmann::json>> Events() {
        std::lock_guard lk(Mu);
        return EmittedEvents;
    }

    void Emit(std::string_view n, const nlohmann::json& a) override {
        std::lock_guard lk(Mu);
        EmittedEvents.emplace_back(std::string(n), a);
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
    Result<std::vector<bridge::Screen>> Screens() override { return ScreenList; }
    void SetSize(int w, int h) override {
        Window.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Center() override { Window.push_back("center"); }
    void Unminimise() override { Window.push_back("unminimise"); }
    void Show() override { Window.push_back("show"); }
    // Kept so that a test can call Drop itself to imitate a file drop.
    void OnFileDrop(bridge::DropHandler h) override { Drop = std::move(h); }

  private:
    std::vector<std::string> Next(const char* kind, const bridge::DialogOptions& o) {
        std::lock_guard lk(Mu);
        // Recorded before the queue is looked at, so cancelled dialogs are listed too.
        AskedDialogs.push_back({kind, o});
        if (Answers.empty()) return {};
        auto a = std::move(Answers.front());
        Answers.pop_front();
        return a;
    }
};

}  // namespace orvek::test
