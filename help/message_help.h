// What each of the plug-in's messages means and what the user can do, for the help page.
#pragma once

struct MessageHelp {
    const char* name;      // the text's name in the message table
    const char* meaning;   // HTML
    const char* whatToDo;  // HTML
};

// The explanation of the message of that name, or null when there is none.
const MessageHelp* messageHelp(const char* name);
