// The Go net/http peer of the notes API for bench/notes/run.sh: the same two routes with the
// same work (a JSON body decoded and a note stored under a lock, a note encoded), nothing else.
//
//	go run peer.go -addr 127.0.0.1:3931
package main

import (
	"encoding/json"
	"flag"
	"log"
	"net/http"
	"strconv"
	"strings"
	"sync"
)

type note struct {
	Id    int64
	Title string
	Body  string
}

type store struct {
	mu    sync.Mutex
	notes []note
}

func (s *store) add(title, body string) note {
	s.mu.Lock()
	defer s.mu.Unlock()
	n := note{Id: int64(len(s.notes) + 1), Title: title, Body: body}
	s.notes = append(s.notes, n)
	return n
}

func (s *store) find(id int64) (note, bool) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if id < 1 || id > int64(len(s.notes)) {
		return note{}, false
	}
	return s.notes[id-1], true
}

func main() {
	addr := flag.String("addr", "127.0.0.1:3931", "listen address")
	flag.Parse()
	s := &store{}
	s.add("Welcome", "Notes are kept in memory while the program runs.")
	http.HandleFunc("/api/notes/", func(w http.ResponseWriter, r *http.Request) {
		id, err := strconv.ParseInt(strings.TrimPrefix(r.URL.Path, "/api/notes/"), 10, 64)
		n, ok := s.find(id)
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		if err != nil || !ok {
			w.WriteHeader(404)
			json.NewEncoder(w).Encode(map[string]string{"error": "no such note"})
			return
		}
		json.NewEncoder(w).Encode(n)
	})
	http.HandleFunc("/api/notes", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != http.MethodPost {
			w.WriteHeader(405)
			return
		}
		var in struct{ Title, Body string }
		if err := json.NewDecoder(http.MaxBytesReader(w, r.Body, 64<<10)).Decode(&in); err != nil {
			w.WriteHeader(400)
			return
		}
		n := s.add(in.Title, in.Body)
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		w.Header().Set("Location", "/api/notes/"+strconv.FormatInt(n.Id, 10))
		w.WriteHeader(201)
		json.NewEncoder(w).Encode(n)
	})
	log.Fatal(http.ListenAndServe(*addr, nil))
}
