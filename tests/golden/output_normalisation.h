#pragma once

#include <string>
#include <vector>

namespace tolvik::test {

// What differs from one run of a case to the next and is no behaviour of the program.
struct RunPlaces {
    std::string folder;              // the case's temporary folder, shown as $DIR
    std::vector<std::string> ports;  // on several ports: each as the command line names it
};

// `text` with only that changed: the case's folder, terminal device numbers, the private
// file's random name, the seconds and rates of --json and of the summary of several ports,
// and the order in which several ports' lines came (each port's lines stay in their order,
// the ports in the order given, where the first of them came).
std::string Normalised(std::string text, const RunPlaces& places);

// `text` with every `what` in it replaced by `with`.
std::string ReplacedAll(std::string text, const std::string& what, const std::string& with);

}  // namespace tolvik::test
