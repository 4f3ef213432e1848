#pragma once

// Nodes of a node-based standard container (a set or a map) kept after their
// entry leaves it, so that the next entry put in takes a kept node instead of
// a new allocation. The VM's wait tables gain and lose entries with every
// wait and wake-up; with a shelf they stop allocating once they have grown.
//
// A shelf holds at most `CAP` nodes; a node given back to a full shelf is
// freed. Entering or leaving through a shelf changes nothing the container
// shows: the same entries, the same answers to insert and erase. A map node
// keeps its mapped value as it was (a kept list keeps its room); the caller
// clears what it reuses.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace brov::gsc::vm {

template <typename Container, std::size_t CAP>
class NodeShelf {
public:
    using Node = typename Container::node_type;

    // Keeps `node` (an empty handle is ignored).
    void give(Node&& node) {
        if (node.empty() || nodes_.size() >= CAP) return;
        nodes_.push_back(std::move(node));
    }

    // A kept node, or an empty handle when none is kept.
    Node take() {
        if (nodes_.empty()) return Node();
        Node node = std::move(nodes_.back());
        nodes_.pop_back();
        return node;
    }

    // Inserts `value` into the set `c` as `c.insert(value)` does.
    void insert_value(Container& c, const typename Container::value_type& value) {
        Node node = take();
        if (node.empty()) {
            c.insert(value);
            return;
        }
        node.value() = value;
        auto r = c.insert(std::move(node));
        give(std::move(r.node));
    }

    // Erases the entry at `it` as `c.erase(it)` does, keeping its node.
    typename Container::iterator erase(Container& c, typename Container::iterator it) {
        auto next = std::next(it);
        give(c.extract(it));
        return next;
    }

    // The mapped value of `key` in the map `c`, entered as `c[key]` would
    // enter it (a kept node's value cleared by `clear`).
    template <typename Clear>
    auto& at_key(Container& c, const typename Container::key_type& key, Clear clear) {
        auto it = c.find(key);
        if (it != c.end()) return it->second;
        Node node = take();
        if (node.empty()) return c[key];
        node.key() = key;
        clear(node.mapped());
        return c.insert(std::move(node)).position->second;
    }

    std::size_t size() const { return nodes_.size(); }

private:
    std::vector<Node> nodes_;
};

}  // namespace brov::gsc::vm
