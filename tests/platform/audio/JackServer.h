#pragma once
// A private JACK server with the dummy backend for one test program (never the user's server):
// started under its own name, made the default through JACK_DEFAULT_SERVER, stopped at the end.
// Data tests put it in freewheel mode, where no period can be lost to machine load.
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

extern char** environ;

class JackServer {
public:
    // Starts the server; Running() tells whether it came up, Reason() why not. With
    // tryRealtime the server asks for real-time scheduling first and runs without it where
    // the system does not grant it (Realtime() tells which).
    explicit JackServer(int32_t period = 256, int32_t rate = 48000, bool tryRealtime = false) {
        name_ = "korjack" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (access("/usr/bin/jackd", X_OK) != 0) {
            reason_ = "jackd is not installed";
            return;
        }
        if (tryRealtime && Start(period, rate, true)) {
            realtime_ = true;
            return;
        }
        Start(period, rate, false);
    }
    bool Realtime() const { return realtime_; }
    ~JackServer() {
        if (control_) closeClient_(control_);
        Stop();
        if (lib_) dlclose(lib_);
    }
    // Freewheel: the server runs one cycle after the other, each as soon as every client has
    // finished the previous one, with no deadline; the graph order holds, so what one client
    // writes in a cycle another reads in the same cycle, and no period is dropped however
    // loaded the machine is. The server refuses to activate clients meanwhile: turn it on
    // once the clients run and are connected, and off before they stop.
    // Returns once the server has told its clients that the mode changed.
    bool Freewheel(bool on) {
        if (!running_) return false;
        if (!control_ && !OpenControl()) return false;
        if (freewheeling_ == on) return true;
        if (freewheel_(control_, on ? 1 : 0) != 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (freewheeling_ != on)
            if (std::chrono::steady_clock::now() > end) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    bool Running() const { return running_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Name() const { return name_; }
    // Connects two ports by their full names ("client:port"). A connect tool that meets the
    // server while another test's server is starting can be turned away once ("CheckRes"):
    // it is asked again until the connection stands, for at most about five seconds.
    bool Connect(const std::string& from, const std::string& to) const {
        std::string cmd = "jack_connect -s " + name_ + " " + from + " " + to + " >/dev/null 2>&1";
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (std::system(cmd.c_str()) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    // The control client takes the mode notices; it is activated before any freewheel, since
    // the server activates no client while freewheeling.
    bool OpenControl() {
        if (!lib_) lib_ = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return false;
        auto open = reinterpret_cast<decltype(&jack_client_open)>(dlsym(lib_, "jack_client_open"));
        auto notice = reinterpret_cast<decltype(&jack_set_freewheel_callback)>(dlsym(lib_, "jack_set_freewheel_callback"));
        auto activate = reinterpret_cast<decltype(&jack_activate)>(dlsym(lib_, "jack_activate"));
        freewheel_ = reinterpret_cast<decltype(&jack_set_freewheel)>(dlsym(lib_, "jack_set_freewheel"));
        closeClient_ = reinterpret_cast<decltype(&jack_client_close)>(dlsym(lib_, "jack_client_close"));
        if (!open || !notice || !activate || !freewheel_ || !closeClient_) return false;
        jack_status_t status;
        control_ = open("korfreewheel", JackNoStartServer, &status);
        if (!control_) return false;
        notice(control_, [](int starting, void* self) { static_cast<JackServer*>(self)->freewheeling_ = starting != 0; },
               this);
        return activate(control_) == 0;
    }
    bool Start(int32_t period, int32_t rate, bool realtime) {
        std::string p = std::to_string(period), r = std::to_string(rate);
        // A long client time-out: on a loaded machine a sanitized client's cycle can take far
        // longer than the default, and the server would drop it mid-test.
        const char* argv[] = {"jackd", realtime ? "-R" : "--no-realtime", "-t", "20000", "-n", name_.c_str(),
                              "-d", "dummy", "-r", r.c_str(), "-p", p.c_str(), nullptr};
        // A case that dies (an abort, a sanitizer report) takes its server with it: spawned
        // servers outlived such runs and piled up.
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1), dup2(null, 2);
            execve("/usr/bin/jackd", const_cast<char**>(argv), environ);
            _exit(127);
        }
        const int rc = pid_ > 0 ? 0 : errno;
        if (rc != 0) {
            pid_ = 0;
            reason_ = "jackd could not be started";
            return false;
        }
        // Up when jack_lsp can list its ports (a bound for a loaded machine, not a wait).
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                reason_ = "jackd exited at start";
                return false;
            }
            std::string cmd = "jack_lsp -s " + name_ + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) {
                running_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Stop();
        reason_ = "jackd did not come up within 30 s";
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
    }

    std::string name_, reason_;
    bool realtime_ = false;
    void* lib_ = nullptr;
    jack_client_t* control_ = nullptr;
    decltype(&jack_client_close) closeClient_ = nullptr;
    decltype(&jack_set_freewheel) freewheel_ = nullptr;
    std::atomic<bool> freewheeling_{false};
public:
    // Checks that samples got[first ...] follow value(k), value(k + 1), ... Empty when they
    // do, else the first sample that does not.
    template <class Value>
    static std::string FollowsRamp(const std::vector<float>& got, size_t first, size_t count, int64_t k, Value value) {
        if (first + count > got.size()) return "only " + std::to_string(got.size() - first) + " samples";
        for (size_t i = first; i < first + count; ++i, ++k)
            if (got[i] != value(k))
                return "sample " + std::to_string(i) + " is " + std::to_string(got[i]) + ", not " + std::to_string(value(k));
        return std::string();
    }
    pid_t pid_ = 0;
    bool running_ = false;
};
