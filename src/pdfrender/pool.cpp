/*
 * Runs PDF work in separate engine processes and gives each open document one of its own, with at
 * most four places. A pool hands out sessions and tries to keep one spare engine started; a
 * session owns its engine, and its end kills that engine before the place is given back. Requests
 * and answers travel over a socket pair as a header plus payload, strictly in turn, so each
 * request sent must have its answer read before a later answer can be understood. Page pixels
 * arrive in bands, either through memory shared with the engine or in the answer itself. A timeout
 * or a broken stream kills the engine for good, and later calls on it fail.
 */
#include "pdfrender/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>

#include <fmt/format.h>

#include "shared/fs/fs.h"
#include "shared/heap/heap.h"

extern char** environ;

namespace orvek::pdfrender::detail {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The answer limit below is derived from the protocol's constant, so the build stops if the two
// limits drift apart.
static_assert(proto::kMaxRasterBytes == kMaxRasterBytes);

// Counts open sessions. A spare is started only while fewer than this are open, so sessions and
// spare together stay within four: three sessions and a spare, or four sessions and none.
constexpr int kMaxInstances = 4;
// A page comes in bands of at most this many bytes (at least one row), two in the shared
// raster at a time: the engine's buffer and our mapping of it stay this small whatever the
// page, and the drawing costs about the same as in one piece.
constexpr uint32_t kBandBytes = 1 << 20;
// Largest answer we accept: the largest raster the engine makes plus its header.
constexpr uint64_t kMaxAnswer = proto::kMaxRasterBytes + 64;

// Settings live in a function so that tests may set them during static initialisation.
struct Settings {
    std::mutex Mu;
    stdfs::path EngineExe;
};
// Built on first call, so the order in which static objects of different files are initialised
// does not matter.
Settings& GetSettings() {
    static Settings s;
    return s;
}
// How long a caller waits for a free place, in milliseconds. Atomic because limits may be changed
// while other threads read them.
std::atomic<int64_t> g_waitMs{30'000};
// A page that takes longer than this is treated as a hung engine.
std::atomic<int64_t> g_requestMs{120'000};
// Read each time an engine starts; engines already running keep the way of passing pixels they
// began with.
std::atomic<bool> g_sharedRaster{true};

// A path that was set wins; otherwise the engine is looked for beside the running program, so
// /opt/app/bin/tool gives /opt/app/bin/orvek-pdfium.
stdfs::path EngineExe() {
    Settings& s = GetSettings();
    std::lock_guard lk(s.Mu);
    if (!s.EngineExe.empty()) return s.EngineExe;
    std::error_code ec;
    stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "orvek-pdfium";
}

// Zero means the deadline has passed, and callers test for it before polling. The result is never
// negative, because poll would take a negative timeout as waiting without end. Less than a whole
// millisecond left also counts as zero.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

}  // namespace

// ---- Process ----------------------------------------------------------------------------

Result<std::unique_ptr<Process>> Process::Start(const stdfs::path& exe) {
    // sv[0] stays here and sv[1] becomes the engine's. Close-on-exec keeps both out of other
    // children started at the same moment; a stray copy of sv[1] elsewhere would hide this
    // engine's death, since the socket would not report its end.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        return Fail(Error::FromErrno("socketpair", errno));
    }
    // Larger buffers let a raster travel in fewer wake-ups.
    int sz = 4 << 20;
    ::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);

    // The shared raster: sized once and sealed, so the engine can neither grow nor shrink it
    // and our reads of it can never fault. Without it rasters go through the socket.
    fs::Fd raster(g_sharedRaster.load()
                      ? ::memfd_create("orvek-raster", MFD_CLOEXEC | MFD_ALLOW_SEALING)
                      : -1);
    const uint8_t* shared = nullptr;
    // The size must be set before the seals, because F_SEAL_GROW would refuse it afterwards.
    // F_SEAL_SEAL then closes the set of seals.
    if (raster.Valid() && ::ftruncate(raster.Get(), proto::kSharedRasterSize) == 0 &&
        ::fcntl(raster.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
        void* m = ::mmap(nullptr, proto::kSharedRasterSize, PROT_READ, MAP_SHARED, raster.Get(), 0);
        if (m != MAP_FAILED) shared = static_cast<const uint8_t*>(m);
    }
    // Whichever step failed, from here on a valid descriptor means that the mapping exists too;
    // the child's setup below relies on that.
    if (shared == nullptr) raster.Close();

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The engine gets the same socket as its standard input and output. The actions run in the
    // order they are added, so the copies must be made before the closing step removes the
    // originals.
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (raster.Valid()) posix_spawn_file_actions_adddup2(&fa, raster.Get(), proto::kSharedRasterFd);
    // Closes everything above the last descriptor the engine is meant to have: the raster's number
    // when there is one, otherwise standard error.
    posix_spawn_file_actions_addclosefrom_np(&fa, raster.Valid() ? proto::kSharedRasterFd + 1 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever this process has set.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    // Our copy of the engine's end had to be closed first, or a dead engine would not show as end
    // of stream. posix_spawn returns its error number instead of setting errno, which is why rc
    // goes into the message.
    if (rc != 0) {
        ::close(sv[0]);
        if (shared != nullptr) ::munmap(const_cast<uint8_t*>(shared), proto::kSharedRasterSize);
        return Fail(Error::FromErrno(fmt::format("запуск {}", path), rc));
    }
    int fl = ::fcntl(sv[0], F_GETFL);
    ::fcntl(sv[0], F_SETFL, fl | O_NONBLOCK);
    auto proc = std::unique_ptr<Process>(new Process(pid, sv[0]));
    // The process object now owns the mapping and unmaps it in its destructor. The raster's
    // descriptor is not needed any more, as a mapping outlives it.
    proc->shared_ = shared;
    return proc;
}

// Passes heap::MapIn only the bytes beyond those already prepared: after a call for 1000 bytes,
// one for 3000 hands over 2000 starting at 1000. If that fails the mark stays and the next larger
// request tries again, while the pointer is returned all the same. It is null when there is no
// shared raster.
const uint8_t* Process::SharedRasterReady(size_t bytes) {
    if (shared_ != nullptr && bytes > sharedReady_ &&
        heap::MapIn(shared_ + sharedReady_, bytes - sharedReady_, false)) {
        sharedReady_ = bytes;
    }
    return shared_;
}

Process::~Process() {
    if (fd_ >= 0) ::close(fd_);
    Kill();
    if (shared_ != nullptr) ::munmap(const_cast<uint8_t*>(shared_), proto::kSharedRasterSize);
}

// Can be called repeatedly. The child is waited for right after the signal so that no zombie
// stays, and reaped_ stops a second signal, which could hit an unrelated process once the pid has
// been reused.
void Process::Kill() {
    broken_ = true;
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

// Checks without blocking. An exit found here is also collected, so it must be recorded in reaped_
// before Kill runs again.
bool Process::Alive() {
    if (broken_ || reaped_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        broken_ = true;
        return false;
    }
    return true;
}

Error Process::Died(Clock::time_point deadline) {
    // The socket closed: collect the exit status (briefly) to say how it ended.
    int st = 0;
    pid_t r = 0;
    // At least one waitpid is made even when the deadline has passed. The wait is short because an
    // engine can close its socket and still keep running.
    auto until = std::min(deadline, Clock::now() + milliseconds(2000));
    while ((r = ::waitpid(pid_, &st, WNOHANG)) == 0 && Clock::now() < until) {
        ::usleep(1000);
    }
    std::string how = "процесс PDFium неожиданно закрыл канал";
    if (r == pid_) {
        reaped_ = true;
        if (WIFSIGNALED(st)) {
            how = fmt::format("процесс PDFium аварийно завершился (сигнал {})", WTERMSIG(st));
        } else if (WIFEXITED(st)) {
            how = fmt::format("процесс PDFium завершился (код {})", WEXITSTATUS(st));
        }
    }
    // Comes after the status is read, so that our own SIGKILL is not reported as a crash. It also
    // ends an engine that closed the socket without exiting.
    Kill();
    return Error(how);
}

// Reads one header and its payload under a single deadline. Every failure here leaves the engine
// killed, because after a partial or wrong answer there is no telling where the next one begins.
Result<proto::Header> Process::ReadAnswer(std::string& payload, Clock::time_point deadline,
                                          milliseconds limit) {
    // Tries to read first and polls only when nothing is there. An empty payload succeeds at once.
    auto readFull = [&](char* p, size_t n) -> Status {
        while (n > 0) {
            ssize_t r = ::recv(fd_, p, n, MSG_DONTWAIT);
            if (r > 0) {
                p += r;
                n -= static_cast<size_t>(r);
                continue;
            }
            if (r == 0) return Fail(Died(deadline));
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(Died(deadline));
            pollfd pfd{fd_, POLLIN, 0};
            int left = RemainingMs(deadline);
            if (left == 0) {
                Kill();
                return Fail(fmt::format("процесс PDFium не ответил за {:g} с",
                                        static_cast<double>(limit.count()) / 1000));
            }
            // A timeout or a signal simply goes round again: one more read is tried, so data
            // arriving at the last moment still counts, and only then does the expired deadline
            // end the wait.
            int pr = ::poll(&pfd, 1, left);
            if (pr < 0 && errno != EINTR) return Fail(Died(deadline));
        }
        return {};
    };
    char hb[proto::kHeaderSize];
    if (auto s = readFull(hb, sizeof hb); !s) return std::unexpected(s.error());
    proto::Header h = proto::DecodeHeader(hb);
    // The length is checked before the payload is resized, so a corrupt header cannot cause a huge
    // allocation.
    if (h.Magic != proto::kAnswerMagic || h.Length > kMaxAnswer ||
        (h.Code != uint32_t(proto::Status::Ok) && h.Code != uint32_t(proto::Status::Failed))) {
        Kill();
        return Fail("процесс PDFium прислал неверный ответ");
    }
    payload.resize(static_cast<size_t>(h.Length));
    if (auto s = readFull(payload.data(), payload.size()); !s) return std::unexpected(s.error());
    return h;
}

// After starting, the engine sends one answer that nobody asked for. It has to be taken off the
// socket before the first request's answer is read, or every later answer would be matched to the
// wrong request.
Status Process::AwaitReady(milliseconds limit) {
    if (ready_) return {};
    if (broken_) return Fail("процесс PDFium уже завершён");
    std::string payload;
    auto h = ReadAnswer(payload, Clock::now() + limit, limit);
    if (!h) return std::unexpected(h.error());
    if (h->Code != uint32_t(proto::Status::Ok)) {
        Kill();
        return Fail("процесс PDFium прислал неверный ответ");
    }
    ready_ = true;
    return {};
}

Status Process::Send(proto::Op op, std::string_view payload, milliseconds limit, int passFd) {
    if (broken_) return Fail("процесс PDFium уже завершён");
    // Fixed before waiting for readiness, so on the first request the engine's start-up uses up
    // part of the time for sending.
    auto deadline = Clock::now() + limit;
    if (auto s = AwaitReady(limit); !s) return s;

    char hb[proto::kHeaderSize];
    proto::EncodeHeader({proto::kRequestMagic, static_cast<uint32_t>(op), payload.size()}, hb);
    auto sendAll = [&](const char* p, size_t n) -> Status {
        while (n > 0) {
            ssize_t r = -1;
            // Once some bytes have gone, passFd is cleared and the rest goes by plain send, so the
            // descriptor is delivered once, even over partial writes and across header and
            // payload. If nothing was sent, the retry attaches it again. The caller's own
            // descriptor is not closed here.
            if (passFd >= 0) {
                // The descriptor rides on the first bytes sent.
                iovec iov{const_cast<char*>(p), n};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                msghdr msg{};
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                cmsghdr* c = CMSG_FIRSTHDR(&msg);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int));
                std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
                r = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0) passFd = -1;
            } else {
                // MSG_NOSIGNAL turns a write to a dead engine into an error; otherwise SIGPIPE
                // could end this whole process.
                r = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (r > 0) {
                p += r;
                n -= static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{fd_, POLLOUT, 0};
                int left = RemainingMs(deadline);
                if (left == 0) {
                    Kill();
                    return Fail(fmt::format("процесс PDFium не принял запрос за {:g} с",
                                            static_cast<double>(limit.count()) / 1000));
                }
                ::poll(&pfd, 1, left);
                continue;
            }
            return Fail(Died(deadline));
        }
        return {};
    };
    if (auto s = sendAll(hb, sizeof hb); !s) return s;
    return sendAll(payload.data(), payload.size());
}

// Must follow exactly one Send. An answer that reports failure is a complete message, so the
// stream stays in step and the engine can take further requests; only a malformed failure report
// kills it.
Result<std::string> Process::Receive(milliseconds limit) {
    if (broken_) return Fail("процесс PDFium уже завершён");
    std::string answer;
    auto h = ReadAnswer(answer, Clock::now() + limit, limit);
    if (!h) return std::unexpected(h.error());
    if (h->Code == uint32_t(proto::Status::Failed)) {
        proto::Reader rd(answer);
        auto code = rd.Get<uint32_t>();
        auto text = rd.GetStr();
        if (!code || !text) {
            Kill();
            return Fail("процесс PDFium прислал неверный ответ");
        }
        // Code 4 is the one callers can tell apart, as a wrong password; other codes differ only
        // in their text.
        return Fail(*text, *code == 4 ? ErrorKind::WrongPassword : ErrorKind::Other);
    }
    return answer;
}

// The limit applies to sending and to receiving separately, so with 120 s a call may last close to
// 240 s.
Result<std::string> Process::Call(proto::Op op, std::string_view payload, milliseconds limit,
                                  int passFd) {
    if (auto s = Send(op, payload, limit, passFd); !s) return std::unexpected(s.error());
    return Receive(limit);
}

// ---- Pool -------------------------------------------------------------------------------

class Pool {
  public:
    explicit Pool(stdfs::path exe) : exe_(std::move(exe)) {}

    // Starts the first idle instance and waits until it has loaded the library, so that a
    // missing engine or library shows as the pool's creation error.
    Status Init() {
        auto p = Process::Start(exe_);
        if (!p) return std::unexpected(p.error());
        if (auto s = (*p)->AwaitReady(milliseconds(20'000)); !s) return s;
        // No lock is needed, since GetPool publishes the pool only after this has returned.
        idle_ = std::move(*p);
        return {};
    }

    Result<std::unique_ptr<Session>> Acquire() {
        std::unique_ptr<Process> proc;
        {
            // The place is counted under the lock before an engine is started, so callers racing
            // each other cannot exceed the limit. The block must end before Release or Replenish
            // is called, because both lock mu_ themselves.
            std::unique_lock lk(mu_);
            auto deadline = Clock::now() + milliseconds(g_waitMs.load());
            if (!cv_.wait_until(lk, deadline, [&] { return closed_ || active_ < kMaxInstances; })) {
                return Fail(fmt::format("нет свободного обработчика PDF за {:g} с",
                                        static_cast<double>(g_waitMs.load()) / 1000));
            }
            if (closed_) return Fail("пул обработчиков закрыт");
            ++active_;
            proc = std::move(idle_);
        }
        // An idle instance that died meanwhile is replaced by a fresh one.
        if (proc != nullptr && !proc->Alive()) proc.reset();
        if (proc == nullptr) {
            auto p = Process::Start(exe_);
            if (!p) {
                Release();
                return std::unexpected(p.error());
            }
            // A fresh engine is not waited for here; the first Send does that.
            proc = std::move(*p);
        }
        Replenish();
        return std::make_unique<Session>(this, std::move(proc));
    }

    // A document closed: its place is free again.
    void Release() {
        {
            std::lock_guard lk(mu_);
            --active_;
        }
        // Runs before the wake-up so that a waiter can find a spare: with four open and one
        // waiting, the count drops to three, a spare is started, and the waiter takes it.
        Replenish();
        cv_.notify_one();
    }

    void Close() {
        // Declared outside the locked block so that the spare is killed and waited for after the
        // lock is free.
        std::unique_ptr<Process> idle;
        {
            std::lock_guard lk(mu_);
            closed_ = true;
            idle = std::move(idle_);
        }
        // Wakes all waiters, which then fail with the closed error. Sessions already open keep
        // their engines.
        cv_.notify_all();
    }

  private:
    // Keeps one idle instance ready while there is room for it.
    void Replenish() {
        // Held while the engine starts, so two threads cannot both start a spare. A failed start
        // is ignored: the next Acquire finds no spare, starts its own engine and reports the
        // error.
        std::lock_guard lk(mu_);
        if (closed_ || idle_ != nullptr || active_ >= kMaxInstances) return;
        auto p = Process::Start(exe_);
        if (p) idle_ = std::move(*p);
    }

    stdfs::path exe_;
    std::mutex mu_;
    std::condition_variable cv_;
    int active_ = 0;
    bool closed_ = false;
    std::unique_ptr<Process> idle_;
};

namespace {
std::once_flag g_poolOnce;
// Set after g_pool, so a reader that sees true also sees the pointer. It lets ClosePoolIfCreated
// look without creating a pool.
std::atomic<bool> g_poolCreated{false};
Pool* g_pool = nullptr;  // lives for the whole process
Error g_poolError;
}  // namespace

// The first call creates the pool and the others wait for it. A failure is final: the lambda
// returns normally, so call_once does not run it again and later calls get the saved error.
Result<Pool*> GetPool() {
    std::call_once(g_poolOnce, [] {
        auto* pool = new Pool(EngineExe());
        if (auto s = pool->Init(); !s) {
            g_poolError = s.error();
            delete pool;
            return;
        }
        g_pool = pool;
        g_poolCreated = true;
    });
    if (g_pool == nullptr) return Fail(g_poolError);
    return g_pool;
}

Result<std::unique_ptr<Session>> Acquire(Pool* pool) {
    return pool->Acquire();
}

void ClosePoolIfCreated() {
    if (g_poolCreated.load()) g_pool->Close();
}

// The path is read once, when the pool is created, so it has to be set before the first GetPool.
// An empty path brings back the default.
void SetEngineExe(const stdfs::path& exe) {
    Settings& s = GetSettings();
    std::lock_guard lk(s.Mu);
    s.EngineExe = exe;
}

void SetSharedRaster(bool on) {
    g_sharedRaster = on;
}

void SetLimits(milliseconds wait, milliseconds request) {
    g_waitMs = wait.count();
    g_requestMs = request.count();
}

// ---- Session ----------------------------------------------------------------------------

Session::~Session() {
    // The engine must be gone before its place is released, or a new one could start while this
    // one still runs.
    proc_.reset();
    if (pool_ != nullptr) pool_->Release();
}

Status Session::RenderRows(int index, int dpi, int width, int height, const RowsFn& use) {
    // Held until the last band has been handed over, the callback included, so no other request
    // can slip in between a band's request and its answer.
    std::lock_guard lk(mu_);
    if (proc_ == nullptr) return Fail("документ закрыт");
    const auto limit = milliseconds(g_requestMs.load());
    auto ask = [&](int top, uint32_t offset) {
        proto::Writer w;
        w.Put<int32_t>(index);
        w.Put<int32_t>(dpi);
        w.Put<int32_t>(width);
        w.Put<int32_t>(height);
        w.Put<int32_t>(top);
        w.Put<uint32_t>(kBandBytes);
        w.Put<uint32_t>(offset);
        return proc_->Send(proto::Op::RenderRows, w.Bytes(), limit);
    };
    // The first band is asked for alone, as the true row size, and with it the split of the
    // raster, is known only from its answer.
    if (auto s = ask(0, 0); !s) return s;
    // The shared raster's two halves are used in turn: the engine draws the next band into
    // one while the caller takes this band from the other.
    int top = 0, pageW = 0, pageH = 0;
    uint32_t offset = 0, half = 0;
    for (;;) {
        auto a = proc_->Receive(limit);
        if (!a) return std::unexpected(a.error());
        proto::Reader rd(*a);
        auto rw = rd.Get<int32_t>();
        auto rh = rd.Get<int32_t>();
        auto rtop = rd.Get<int32_t>();
        auto rows = rd.Get<int32_t>();
        auto where = rd.Get<uint32_t>();
        auto reserved = rd.Get<uint32_t>();
        // Every band must be of the same page and carry on where the last one ended.
        if (!rw || !rh || !rtop || !rows || !where || !reserved || *rw <= 0 || *rh <= 0 ||
            *rtop != top || *rows <= 0 || *rows > *rh - top ||
            (top > 0 && (*rw != pageW || *rh != pageH))) {
            return Fail("процесс PDFium прислал неверный ответ");
        }
        pageW = *rw;
        pageH = *rh;
        const size_t rowBytes = static_cast<size_t>(pageW) * 4;
        const size_t bytes = rowBytes * static_cast<size_t>(*rows);
        const uint8_t* src = nullptr;
        // With 1 the pixels lie in the shared raster at the offset asked for, and nothing may
        // follow the fields. Otherwise they are the rest of the answer, which stays alive until
        // this turn of the loop ends; either way the callback must not keep the pointer.
        if (*where == 1) {
            if (proc_->SharedRaster() == nullptr || offset + bytes > proto::kSharedRasterSize ||
                !rd.AtEnd()) {
                return Fail("процесс PDFium прислал неверный ответ");
            }
            src = proc_->SharedRasterReady(offset + bytes) + offset;
        } else {
            if (rd.Rest().size() != bytes) return Fail("процесс PDFium прислал неверный ответ");
            src = reinterpret_cast<const uint8_t*>(rd.Rest().data());
        }
        if (top == 0) {
            // A band is at most the larger of kBandBytes and one row.
            size_t most = std::max<size_t>(kBandBytes, rowBytes);
            // Rounded up to 4096 so the halves do not share a page. Rows of 9920 bytes give
            // 1048576, already a multiple; a row of 1200000 bytes gives 1200128. If two such parts
            // do not fit, half is 0 and every band is drawn at offset 0.
            most = (most + 4095) / 4096 * 4096;
            half = 2 * most <= proto::kSharedRasterSize ? static_cast<uint32_t>(most) : 0;
        }
        const int next = top + *rows;
        const uint32_t nextOffset = offset == 0 ? half : 0;
        // The next band is asked for before this one is handed on, unless the raster has no
        // room for two.
        const bool ahead = next < pageH && half != 0;
        if (ahead) {
            if (auto s = ask(next, nextOffset); !s) return s;
        }
        if (auto s = use(Rows{pageW, pageH, top, *rows, src}); !s) {
            // Left unread, this answer would be taken for the reply to the session's next request.
            if (ahead) (void)proc_->Receive(limit);  // the answer already asked for
            return s;
        }
        if (next >= pageH) return {};
        // With only one place in the raster, the next band would overwrite this one, so it is
        // requested after the callback has finished with the pixels.
        if (!ahead) {
            if (auto s = ask(next, nextOffset); !s) return s;
        }
        top = next;
        offset = nextOffset;
    }
}

Status Session::Render(int index, int dpi, int width, int height, image::Image& out) {
    return RenderRows(index, dpi, width, height, [&](const Rows& band) -> Status {
        const size_t rowBytes = static_cast<size_t>(band.Width) * 4;
        if (band.Top == 0) {
            const size_t bytes = rowBytes * static_cast<size_t>(band.Height);
            out.Width = band.Width;
            out.Height = band.Height;
            // Clearing keeps the capacity, so an image used again for a page no larger needs no
            // new allocation. When it is too small, the old buffer is let go before the new one is
            // reserved, to avoid holding both. If a later band fails, the image keeps the rows
            // taken so far.
            out.Pix.clear();
            if (out.Pix.capacity() < bytes) {
                out.Pix.shrink_to_fit();
                out.Pix.reserve(bytes);
                heap::MapInLarge(out.Pix.data(), bytes);
            }
        }
        // Appended band after band: nothing is written twice.
        out.Pix.insert(out.Pix.end(), band.Pix,
                       band.Pix + rowBytes * static_cast<size_t>(band.Count));
        return {};
    });
}

// Shares the lock with RenderRows, so a request and its answer stay together when several threads
// use one document.
Result<std::string> Session::Call(proto::Op op, std::string_view payload, int passFd) {
    std::lock_guard lk(mu_);
    if (proc_ == nullptr) return Fail("документ закрыт");
    return proc_->Call(op, payload, milliseconds(g_requestMs.load()), passFd);
}

}  // namespace orvek::pdfrender::detail
