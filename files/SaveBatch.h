#pragma once

#include "files/FileErrors.h"
#include "files/FileIo.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The moments at which a group of held saves goes into place, in their order.
enum class TBatchStage {
    // Every file of the group has its bytes on the disk (the writes waited for).
    Written,
    // The file system has flushed its journal: the files' sizes and blocks are on the disk.
    Flushed,
    // Every file of the group is linked over its target.
    Renamed,
};

// Saves that replace files, put in place a group at a time. A save that replaces a file
// through a file without a name, committed on a thread bound to the batch (see TJoin), is held
// with its file still without a name: its writeback starts at once and the caller goes on.
// A full group (or Settle) goes to a thread of the batch, which waits for every file's bytes,
// flushes the file system once and links each file over its target (all in one process apart,
// as a single save does, so that a kill leaves no temporary name); only then are the replaced
// files closed, on threads of their own, which frees their blocks while the next files are
// made.
// A kill at any moment leaves each target old or new and no name behind; after a power cut
// each target is old or new, as no file is renamed before its bytes are on the disk. A save
// reports its failure (or success) to the item it belongs to, once all its group is done.
// Safe to use from several threads.
class TSaveBatch {
public:
    // What an item's saves came to: the target of the first that failed with its error, or an
    // empty target and no error.
    using TSettled = std::function<void(const std::string& Target, TFileError Error)>;

    // GroupSize saves are held before a group goes into place; Committers groups go into
    // place at once.
    explicit TSaveBatch(std::size_t GroupSize = kGroupSize, unsigned Committers = kCommitters);
    TSaveBatch(const TSaveBatch&) = delete;
    TSaveBatch& operator=(const TSaveBatch&) = delete;
    // Puts in place what is still held. Throws nothing.
    ~TSaveBatch();

    // While it lives, the saves committed on this thread are held by Batch for Item.
    class TJoin {
    public:
        TJoin(TSaveBatch& Batch, std::size_t Item) noexcept;
        TJoin(const TJoin&) = delete;
        TJoin& operator=(const TJoin&) = delete;
        ~TJoin();

    private:
        TSaveBatch* FOuter;
        std::size_t FOuterItem;
    };

    // The batch bound to this thread, or none.
    static TSaveBatch* Current() noexcept;

    // Takes the finished unnamed File, to be linked over Target; Old is the file it replaces,
    // held open until then. Hands the held files on once they make a group and a thread is
    // free, and waits while the batch holds as many files open as it may. Throws
    // std::bad_alloc.
    void Hold(TFileHandle File, std::string Target, TFileHandle Old);

    // Calls Settled (when not empty) once every save held for Item has gone into place or
    // failed: at once when none is held, else on the batch's thread (or in Settle). Throws
    // std::bad_alloc, or what Settled throws.
    void Finish(std::size_t Item, TSettled Settled);

    // Puts every held save in place and closes every replaced file; returns once that is done.
    // Throws what the Settled calls throw.
    void Settle();

    // Called at each stage of a group (to watch, or stop, a batch at that moment).
    std::function<void(TBatchStage)> OnStage;

    // A group, at least, unless Settle puts fewer in place: few enough that a failure costs
    // little, many enough to share one flush. It grows while no thread is free to take it.
    static constexpr std::size_t kGroupSize = 64;
    // The files held open at most (two for each save, the new file and the one it replaces),
    // and no more than half the descriptors the process may open; beyond, Hold waits.
    static constexpr std::size_t kMaxHeldFiles = 1024;
    // The descriptors, beyond the held files, that the workers open at once.
    static constexpr std::size_t kSpareDescriptors = 64;
    // The threads that close replaced files: the file system frees (and discards) the blocks
    // of several at once.
    static constexpr unsigned kClosers = 4;
    // The threads that put groups in place: one flushes while another renames.
    static constexpr unsigned kCommitters = 2;

private:
    struct THeld {
        TFileHandle File;
        std::string Target;
        TFileHandle Old;
        std::size_t Item;
        TFileError Error;
    };
    struct TItem {
        std::size_t Pending = 0;
        std::string FailedTarget;
        TFileError Error;
        bool Finished = false;
        TSettled Settled;
    };

    void HandOn(std::vector<THeld> Group, std::unique_lock<std::mutex>& Guard);
    void StartThreads();
    void Commit();
    void Close();
    void PutInPlace(std::vector<THeld>& Group);
    void Stage(TBatchStage Stage);

    const std::size_t FGroupSize;
    const unsigned FCommitters;
    // The files the batch may hold open at once, and those it holds.
    std::size_t FBudget;
    std::size_t FOpen = 0;
    std::mutex FLock;
    // Told when a group is handed on, goes into place, or a replaced file is closed.
    std::condition_variable FChanged;
    std::vector<THeld> FHeld;
    std::deque<std::vector<THeld>> FGroups;
    // The groups being put in place.
    unsigned FCommitting = 0;
    std::deque<TFileHandle> FOld;
    unsigned FClosing = 0;
    bool FStopping = false;
    std::map<std::size_t, TItem> FItems;
    std::vector<std::jthread> FThreads;
    // The threads of each kind that started.
    unsigned FCommittersRunning = 0;
    unsigned FClosersRunning = 0;
};

}
