<table>{{range $i, $r := .Rows}}<tr id="r{{$i}}" class="{{if $r.On}}on{{else}}off{{end}}"><td><a href="/p/{{$r.Name}}?q={{$.Q}}&k={{.ID}}">{{$r.Name}}</a></td><td title={{$r.Price}}>{{$r.Price}}</td><td><button onclick="f({{$r.ID}}, {{.Name}})">{{.Price}}</button></td></tr>{{end}}</table>
<p>{{.K1}} {{.K2}} {{.K3}} {{.P}} {{.E}} {{.N}} {{.F}} {{.Q}} {{.K4.K4}} {{.Missing}}</p>
<script>var p = {{.P}}, e = {{.E}}, q = "{{.Q}}";</script>
<a href="{{.Q}}" style="width: {{.K2}}px">{{.S}}</a>
