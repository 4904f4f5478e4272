// Running totals over the pieces of the output area's text (a Fenwick
// tree): lines, length in the CR LF text and scroll units of the first n
// pieces, and the piece at which a total is reached, each in O(log pieces).
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <vector>

struct TMemoSums {
    struct TSums {
        qint64 lines = 0, weight = 0, units = 0;
    };

    // Starts afresh with `count` entries; leaf(i) gives entry i's values.
    // Cost O(count).
    template <class Leaf> void Build(std::size_t count, Leaf leaf) {
        tree.assign(count + 1, TSums{});
        for (std::size_t i = 0; i < count; ++i) {
            const TSums d = leaf(i);
            tree[i + 1].lines += d.lines;
            tree[i + 1].weight += d.weight;
            tree[i + 1].units += d.units;
            const std::size_t up = (i + 1) + ((i + 1) & (~(i + 1) + 1));
            if (up <= count) {
                tree[up].lines += tree[i + 1].lines;
                tree[up].weight += tree[i + 1].weight;
                tree[up].units += tree[i + 1].units;
            }
        }
    }
    // Adds `d` to entry i. O(log count).
    void Add(std::size_t i, const TSums& d) {
        for (std::size_t k = i + 1; k < tree.size(); k += k & (~k + 1)) {
            tree[k].lines += d.lines;
            tree[k].weight += d.weight;
            tree[k].units += d.units;
        }
    }
    // The totals of the first `count` entries. O(log count).
    TSums Prefix(std::size_t count) const {
        TSums s;
        for (std::size_t k = count; k > 0; k -= k & (~k + 1)) {
            s.lines += tree[k].lines;
            s.weight += tree[k].weight;
            s.units += tree[k].units;
        }
        return s;
    }
    // The number of leading entries whose total of `field` stays <= value
    // (entries never negative). O(log count).
    template <class Field> std::size_t Count(Field field, qint64 value) const {
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 < tree.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < tree.size() && tree[pos + step].*field <= value) {
                pos += step;
                value -= tree[pos].*field;
            }
        }
        return pos;
    }

    std::vector<TSums> tree; // 1-based
};
